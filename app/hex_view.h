// The hex view: a window of its own (not modal) that shows an image as offset, 16 bytes and
// their characters, or two images compared, side by side or interleaved, with the differing
// bytes highlighted. Only the visible rows are drawn, so a 128 KiB image opens at once. It
// edits the image it shows (A): typed over in either column, filled, pasted, undone, saved, or
// written to the chip or the emulator through the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/hex_canvas.h"
#include "image/hex_model.h"
#include "image/image_file.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet::app {

// What the main window made of a view's bytes sent to the device.
struct DeviceOutcome {
  bool done = false;  // written and read back alike
  QString text;       // for the view's status
  QString holder;     // what holds the bytes once done: "the 24c02", "the emulator"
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
  // A new window on an image file of any format, or nothing when the file cannot be read
  // (its error shown in a message box).
  static HexView* openFile(const QString& path, bool words = false, QWidget* parent = nullptr);
  // A new window comparing two images.
  static HexView* compare(std::vector<std::uint8_t> a, const QString& titleA, std::vector<std::uint8_t> b,
                          const QString& titleB, QWidget* parent = nullptr);

  void setImage(std::vector<std::uint8_t> bytes, const QString& title);
  void compareWith(std::vector<std::uint8_t> bytes, const QString& title);
  // Compares with an image file of any format. False when the file cannot be read: its error
  // is shown in a message box and the view stays as it was.
  bool compareWithFile(const QString& path);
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
  // Ctrl+C: the selected bytes of A (the cursor's byte when none is) to the clipboard as hex
  // text, "DE AD BE EF", a row's 16 bytes to a line.
  bool copyBytes();
  // Ctrl+V: hex bytes from the clipboard over A from the cursor (or the selection's start) on,
  // as one step. Text that is not hex changes nothing; bytes past A's end are left out (an
  // image keeps its size) and the status says how many.
  bool pasteBytes();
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
  // Unsaved edits ask first: Save, Discard or Cancel; edits a device holds already are asked
  // about as missing from the file only.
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
  // What A was last written to and verified on ("the 24c02"), until it is saved or replaced.
  QString heldBy_;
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
