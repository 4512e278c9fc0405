// The hex view: a window of its own (not modal) that shows an image as offset, 16 bytes and
// their characters, or two images compared, side by side or interleaved, with the differing
// bytes highlighted. Only the visible rows are drawn, so a 128 KiB image opens at once.
#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>

#include "image/hex_model.h"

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

  explicit HexCanvas(const image::HexModel& model, QWidget* parent = nullptr);

  void setArrangement(Arrangement arrangement);
  Arrangement arrangement() const { return arrangement_; }
  // The selected byte; -1 for none.
  void setCursor(long long offset);
  long long cursor() const { return cursor_; }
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
  void cursorMoved(long long offset);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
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

  const image::HexModel& model_;
  Arrangement arrangement_ = Arrangement::SideBySide;
  long long cursor_ = -1;
  qreal charW_ = 8;
  int lineH_ = 16;
  int ascent_ = 12;
  int painted_ = 0;
};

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

  const image::HexModel& model() const { return model_; }
  HexCanvas* canvas() const { return canvas_; }
  QString statusText() const;

 private:
  void buildLayout();
  void refresh();
  void moveTo(std::size_t offset, const QString& note);
  void compareFileClick();
  void goToClick();
  void findClick();

  image::HexModel model_;
  QString titleA_, titleB_;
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
};

}  // namespace quillet::app
