// The hex view: a window of its own (not modal) that shows an image as offset, 16 bytes and
// their characters, or two images compared, side by side or interleaved, with the differing
// bytes highlighted. Only the visible rows are drawn, so a 128 KiB image opens at once. It
// edits the image it shows (A): typed over in either column, filled, undone, saved, or written
// to the chip or the emulator through the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>

#include "image/hex_model.h"
#include "image/image_file.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet::app {

// The drawn rows. One text line per row; in interleaved compare two (A, then B).
class HexCanvas : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class Arrangement { SideBySide, Interleaved };
  // Where typing goes: hex digits into the bytes, or characters.
  enum class Column { Hex, Text };

  explicit HexCanvas(image::HexModel& model, QWidget* parent = nullptr);

  void setArrangement(Arrangement arrangement);
  Arrangement arrangement() const { return arrangement_; }
  // The byte at the cursor; -1 for none. extend: the selection runs from where it began (or
  // from the old cursor) to the new one; otherwise it ends.
  void setCursor(long long offset, bool extend = false);
  long long cursor() const { return cursor_; }
  void setColumn(Column column);
  Column column() const { return column_; }
  // The bytes selected, cursor included; none when nothing is (a single byte is the cursor).
  std::optional<image::ByteRange> selection() const;
  void select(image::ByteRange range);
  // The widest a line gets, in pixels, with the scroll bar: what the view needs to show it whole.
  int contentWidth() const;
  // Scrolls so that the row of offset is in view.
  void ensureVisible(std::size_t offset);
  // Call after the model changed.
  void modelChanged();

  // Where a byte's hex cell lies in the viewport (empty when not on screen).
  QRect cellRect(std::size_t offset, image::Side side) const;
  int lineCount() const;
  int firstVisibleLine() const;
  int visibleLines() const;
  // Text lines drawn by the last paint: never more than fit on screen.
  int lastPaintedLines() const { return painted_; }

  static QColor differenceColor() { return QColor(255, 190, 190); }

 Q_SIGNALS:
  // The cursor or the selection moved.
  void cursorMoved(long long offset);
  // The user typed over bytes of A.
  void edited();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Columns {
    int hex;    // first column of the hex cells
    int chars;  // first column of the characters
  };
  // Column positions (in characters) of a side's part of a line.
  Columns columnsOf(image::Side side) const;
  int cellChars() const;  // characters a byte's cell takes: "XX " or half of "XXXX "
  int lineChars() const;
  bool twoSides() const { return model_.comparing(); }
  bool interleaved() const { return twoSides() && arrangement_ == Arrangement::Interleaved; }
  void updateScrollBars();
  void drawLine(QPainter& p, int line, int y);
  // The byte under a point of the viewport, and the column it lies in.
  std::optional<std::size_t> offsetAt(QPointF at, Column* column) const;
  // Types one character at the cursor; false when it is not one to type here.
  bool type(const QKeyEvent* event);
  bool selected(std::size_t offset) const;

  image::HexModel& model_;
  Arrangement arrangement_ = Arrangement::SideBySide;
  Column column_ = Column::Hex;
  long long cursor_ = -1;
  long long anchor_ = -1;      // where the selection began; -1 for none
  bool highTyped_ = false;     // the cursor byte's first hex digit was typed
  bool highStep_ = false;      // and it made a step of the history
  qreal charW_ = 8;
  int lineH_ = 16;
  int ascent_ = 12;
  int painted_ = 0;
};

// What the main window made of a view's bytes sent to the device.
struct DeviceOutcome {
  bool done = false;  // written and read back alike
  QString text;       // for the view's status
};
using DeviceAction = std::function<DeviceOutcome(std::vector<std::uint8_t>)>;

class HexView : public QWidget {
  Q_OBJECT

 public:
  explicit HexView(QWidget* parent = nullptr);

  // A new window on these bytes; it deletes itself when closed. words: start in the 16-bit
  // word view (a 16-bit Microwire model).
  static HexView* open(std::vector<std::uint8_t> bytes, const QString& title, bool words = false,
                       QWidget* parent = nullptr);
  // A new window on an image file of any format. Throws files::FileError.
  static HexView* openFile(const QString& path, bool words = false, QWidget* parent = nullptr);
  // A new window comparing two images.
  static HexView* compare(std::vector<std::uint8_t> a, const QString& titleA, std::vector<std::uint8_t> b,
                          const QString& titleB, QWidget* parent = nullptr);

  void setImage(std::vector<std::uint8_t> bytes, const QString& title);
  void compareWith(std::vector<std::uint8_t> bytes, const QString& title);
  // Compares with an image file of any format. Throws files::FileError; the view stays as it was.
  void compareWithFile(const QString& path);
  void endCompare();

  void setWordView(bool on);
  void setByteOrder(image::ByteOrder order);
  void setArrangement(HexCanvas::Arrangement arrangement);

  // These move the cursor and scroll to it; false (and a note in the status line) when there
  // is nothing there.
  bool nextDifference();
  bool previousDifference();
  bool goToOffset(std::size_t offset);
  // Finds the next match after the cursor, as hex bytes ("DE AD") or as text.
  bool find(const QString& what, bool asHex);

  // ---- editing ----
  bool undo();
  bool redo();
  // Fills the selection with hex bytes ("FF", "DE AD"), repeated; false (and a note) when
  // nothing is selected or the text is not hex.
  bool fillSelection(const QString& hex);
  // Saves A to its file, asking for one when it has none. False when not saved.
  bool save();
  // Saves A to path in the given format (by the extension for Auto); a file error is shown.
  bool saveAs(const QString& path, image::Format format = image::Format::Auto);
  QString filePath() const { return path_; }

  // The main window's chip write and emulator upload, each followed by a read back, and
  // whether each can run now (the programmer or the emulator is connected and idle).
  void setDeviceActions(DeviceAction toChip, DeviceAction toEmulator);
  void setDeviceEnabled(bool chip, bool emulator);
  bool writeToChip();
  bool uploadToEmulator();

  const image::HexModel& model() const { return model_; }
  HexCanvas* canvas() const { return canvas_; }
  QString statusText() const;

  // Resizes to wanted, or as near as fits the available part of the main window's screen,
  // and keeps a shown view wholly on that screen.
  void fitToScreen(QSize wanted);

 protected:
  // Unsaved edits ask first: Save, Discard or Cancel.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildLayout();
  void refresh();
  void edited();
  // The status line; the whole image's sums only when it changed.
  void updateChecksums(bool imageChanged = false);
  void moveTo(std::size_t offset, const QString& note);
  void compareFileClick();
  void goToClick();
  void findClick();
  void saveAsClick();
  bool runDevice(const DeviceAction& action);

  image::HexModel model_;
  QString titleA_, titleB_;
  QString path_;  // the file A was opened from or saved to
  DeviceAction toChip_, toEmulator_;
  std::optional<image::ByteRange> summed_;  // the selection whose sums are shown
  HexCanvas* canvas_ = nullptr;
  QLabel* lTitles = nullptr;
  QCheckBox* cbWords = nullptr;
  QComboBox* cbByteOrder = nullptr;
  QComboBox* cbArrangement = nullptr;
  QPushButton* bPrevDiff = nullptr;
  QPushButton* bNextDiff = nullptr;
  QLabel* lDiffCount = nullptr;
  QPushButton* bCompareFile = nullptr;
  QPushButton* bEndCompare = nullptr;
  QLineEdit* eGoTo = nullptr;
  QPushButton* bGoTo = nullptr;
  QLineEdit* eFind = nullptr;
  QComboBox* cbFindAs = nullptr;
  QPushButton* bFind = nullptr;
  QLabel* lStatus = nullptr;
  QLineEdit* eFill = nullptr;
  QPushButton* bFill = nullptr;
  QPushButton* bWriteChip = nullptr;
  QPushButton* bUploadEmu = nullptr;
  QLabel* lImageSums = nullptr;
  QLabel* lSelectionSums = nullptr;
  QAction* undoAction_ = nullptr;
  QAction* redoAction_ = nullptr;
  QAction* writeChipAction_ = nullptr;
  QAction* uploadEmuAction_ = nullptr;
};

}  // namespace quillet::app
