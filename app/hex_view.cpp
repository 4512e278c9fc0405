// The hex view: its window, menus and rows of controls around the canvas (app/hex_canvas.*),
// and what they do: find, go to, compare, fill, undo, save, and the device actions.
#include "app/hex_view.h"

#include <algorithm>
#include <span>

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/file_error_box.h"
#include "device/image_files.h"
#include "image/checksum.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::app {

using image::Side;

namespace {

constexpr std::size_t kViewLimit = 131073;  // the largest image Quillet moves, plus one

// Example: offset 0x1a with 4 digits gives "0x001A".
QString hexOffset(std::size_t offset, int digits) {
  return QStringLiteral("0x") +
         QString::number(static_cast<qulonglong>(offset), 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

}  // namespace

HexView::HexView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HexView"));
  // refresh runs once the widgets exist, so the labels and enabled states match the empty model.
  buildLayout();
  refresh();
}

HexView* HexView::open(std::vector<std::uint8_t> bytes, const QString& title, bool words, QWidget* parent) {
  auto* v = new HexView(parent);
  // The view deletes itself when closed, so callers need not keep or free the pointer.
  v->setAttribute(Qt::WA_DeleteOnClose);
  v->setImage(std::move(bytes), title);
  v->setWordView(words);
  // Sized before show, so the window opens at its final size and does not resize in view.
  v->fitToScreen({780, 620});
  v->show();
  return v;
}

namespace {

// An image file as the view reads it, whatever its size up to the largest; a file that cannot
// be read is shown in a message box over parent.
std::optional<std::vector<std::uint8_t>> readImage(const QString& path, QWidget* parent, const QString& title) {
  // loadImage is given kViewLimit; an error goes to the message box, so callers only test for
  // nullopt.
  auto file = device::loadImage(QFile::encodeName(path).toStdString(), {kViewLimit, {}}, {});
  if (!file) {
    showFileError(parent, title, file.error());
    return std::nullopt;
  }
  return std::move(file.value().bytes);
}

}  // namespace

HexView* HexView::openFile(const QString& path, bool words, QWidget* parent) {
  auto bytes = readImage(path, parent, parent ? parent->window()->windowTitle() : QString());
  if (!bytes) return nullptr;
  HexView* v = open(std::move(*bytes), QFileInfo(path).fileName(), words, parent);
  // path_ is set after open, because open's call to setImage clears it.
  v->path_ = path;
  return v;
}

HexView* HexView::compare(std::vector<std::uint8_t> a, const QString& titleA, std::vector<std::uint8_t> b,
                          const QString& titleB, QWidget* parent) {
  // A is opened in the byte view; compareWith then widens the window for both sides.
  HexView* v = open(std::move(a), titleA, false, parent);
  v->compareWith(std::move(b), titleB);
  return v;
}

void HexView::buildLayout() {
  auto* top = new QVBoxLayout(this);

  // Menus hold what the rows of buttons have no room for, with their shortcuts.
  auto* menus = new QMenuBar(this);
  menus->setObjectName(QStringLiteral("HexMenu"));
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  QAction* saveAction = file->addAction(QStringLiteral("&Save"), this, [this] { save(); });
  saveAction->setShortcut(QKeySequence::Save);
  QAction* saveAsAction = file->addAction(QStringLiteral("Save &As..."), this, [this] { saveAsClick(); });
  saveAsAction->setShortcut(QKeySequence::SaveAs);
  file->addSeparator();
  // The write and upload actions are kept so that setDeviceEnabled can enable them together with
  // their buttons.
  writeChipAction_ = file->addAction(QStringLiteral("&Write to Chip"), this, [this] { writeToChip(); });
  uploadEmuAction_ = file->addAction(QStringLiteral("&Upload to Emulator"), this, [this] { uploadToEmulator(); });
  file->addSeparator();
  QAction* closeAction = file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
  closeAction->setShortcut(QKeySequence::Close);
  QMenu* edit = menus->addMenu(QStringLiteral("&Edit"));
  undoAction_ = edit->addAction(QStringLiteral("&Undo"), this, [this] { undo(); });
  undoAction_->setShortcut(QKeySequence::Undo);
  redoAction_ = edit->addAction(QStringLiteral("&Redo"), this, [this] { redo(); });
  redoAction_->setShortcuts(QKeySequence::Redo);
  edit->addSeparator();
  // On the canvas only, as Select All: a text box keeps its own copy and paste.
  QAction* copy = edit->addAction(QStringLiteral("&Copy"), this, [this] { copyBytes(); });
  copy->setShortcuts(QKeySequence::Copy);
  QAction* paste = edit->addAction(QStringLiteral("&Paste"), this, [this] { pasteBytes(); });
  paste->setShortcuts(QKeySequence::Paste);
  QAction* selectAll = edit->addAction(QStringLiteral("Select &All"), this, [this] {
    // The selection covers all of A; select clamps it to the model's length.
    canvas_->select({0, model_.bytes().size()});
  });
  selectAll->setShortcut(QKeySequence::SelectAll);
  // The menu item only moves focus to the fill box and selects its text; Return or the button then
  // fills.
  edit->addAction(QStringLiteral("&Fill Selection..."), this, [this] { eFill->setFocus(); eFill->selectAll(); });
  top->setMenuBar(menus);

  lTitles = new QLabel(this);
  lTitles->setObjectName(QStringLiteral("lTitles"));
  top->addWidget(lTitles);

  auto* bar = new QHBoxLayout;
  cbWords = new QCheckBox(QStringLiteral("16-bit words"), this);
  cbWords->setObjectName(QStringLiteral("cbWords"));
  cbByteOrder = new QComboBox(this);
  cbByteOrder->setObjectName(QStringLiteral("cbByteOrder"));
  cbByteOrder->addItems({QStringLiteral("High byte first"), QStringLiteral("Low byte first")});
  cbArrangement = new QComboBox(this);
  cbArrangement->setObjectName(QStringLiteral("cbArrangement"));
  cbArrangement->addItems({QStringLiteral("Side by side"), QStringLiteral("Interleaved")});
  bPrevDiff = new QPushButton(QStringLiteral("Previous Difference"), this);
  bPrevDiff->setObjectName(QStringLiteral("bPrevDiff"));
  bNextDiff = new QPushButton(QStringLiteral("Next Difference"), this);
  bNextDiff->setObjectName(QStringLiteral("bNextDiff"));
  lDiffCount = new QLabel(this);
  lDiffCount->setObjectName(QStringLiteral("lDiffCount"));
  bCompareFile = new QPushButton(QStringLiteral("Compare With File..."), this);
  bCompareFile->setObjectName(QStringLiteral("bCompareFile"));
  bEndCompare = new QPushButton(QStringLiteral("End Compare"), this);
  bEndCompare->setObjectName(QStringLiteral("bEndCompare"));
  // The count says its range and the lengths: a long text that must not widen the window past
  // the screen, so it takes the room that is left and shows whole in its tooltip.
  lDiffCount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QWidget* w : std::initializer_list<QWidget*>{cbWords, cbByteOrder, cbArrangement, bPrevDiff, bNextDiff,
                                                    lDiffCount})
    bar->addWidget(w);
  bar->setStretchFactor(lDiffCount, 1);
  top->addLayout(bar);

  auto* seek = new QHBoxLayout;
  eGoTo = new QLineEdit(this);
  eGoTo->setObjectName(QStringLiteral("eGoTo"));
  eGoTo->setPlaceholderText(QStringLiteral("Offset (hex)"));
  eGoTo->setMaximumWidth(120);
  bGoTo = new QPushButton(QStringLiteral("Go To"), this);
  bGoTo->setObjectName(QStringLiteral("bGoTo"));
  eFind = new QLineEdit(this);
  eFind->setObjectName(QStringLiteral("eFind"));
  eFind->setPlaceholderText(QStringLiteral("Find"));
  cbFindAs = new QComboBox(this);
  cbFindAs->setObjectName(QStringLiteral("cbFindAs"));
  cbFindAs->addItems({QStringLiteral("Hex bytes"), QStringLiteral("Text")});
  bFind = new QPushButton(QStringLiteral("Find Next"), this);
  bFind->setObjectName(QStringLiteral("bFind"));
  for (QWidget* w : std::initializer_list<QWidget*>{eGoTo, bGoTo, eFind, cbFindAs, bFind}) seek->addWidget(w);
  seek->addStretch(1);
  seek->addWidget(bCompareFile);
  seek->addWidget(bEndCompare);
  top->addLayout(seek);

  auto* change = new QHBoxLayout;
  eFill = new QLineEdit(this);
  eFill->setObjectName(QStringLiteral("eFill"));
  eFill->setPlaceholderText(QStringLiteral("Fill with (hex: FF, DE AD)"));
  eFill->setMaximumWidth(200);
  bFill = new QPushButton(QStringLiteral("Fill Selection"), this);
  bFill->setObjectName(QStringLiteral("bFill"));
  bWriteChip = new QPushButton(QStringLiteral("Write to Chip"), this);
  bWriteChip->setObjectName(QStringLiteral("bWriteChip"));
  bUploadEmu = new QPushButton(QStringLiteral("Upload to Emulator"), this);
  bUploadEmu->setObjectName(QStringLiteral("bUploadEmu"));
  lStatus = new QLabel(this);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  // A long note is cut rather than widening the window past the screen.
  lStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QWidget* w : std::initializer_list<QWidget*>{eFill, bFill, bWriteChip, bUploadEmu, lStatus}) change->addWidget(w);
  change->setStretchFactor(lStatus, 1);
  top->addLayout(change);

  canvas_ = new HexCanvas(model_, this);
  top->addWidget(canvas_, 1);
  // These three are handed to the canvas with WidgetShortcut, so their keys fire only while the
  // canvas has focus.
  for (QAction* a : {copy, paste, selectAll}) {
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setParent(canvas_);
    canvas_->addAction(a);
  }

  // The status line: the sums of the whole image, then of the selection.
  lImageSums = new QLabel(this);
  lImageSums->setObjectName(QStringLiteral("lImageSums"));
  lSelectionSums = new QLabel(this);
  lSelectionSums->setObjectName(QStringLiteral("lSelectionSums"));
  // Ignored width keeps long checksum lines from widening the window, and the text can be selected
  // for copying.
  for (QLabel* l : {lImageSums, lSelectionSums}) {
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(l);
  }

  // setWordView blocks this box's signals while setting it, so the toggle does not come back here.
  connect(cbWords, &QCheckBox::toggled, this, [this](bool on) { setWordView(on); });
  // activated fires only for a user's choice, not for the setCurrentIndex calls in setByteOrder
  // and setArrangement, so the setters do not run twice.
  connect(cbByteOrder, &QComboBox::activated, this, [this](int i) {
    setByteOrder(i == 0 ? image::ByteOrder::HighFirst : image::ByteOrder::LowFirst);
  });
  connect(cbArrangement, &QComboBox::activated, this, [this](int i) {
    setArrangement(i == 0 ? HexCanvas::Arrangement::SideBySide : HexCanvas::Arrangement::Interleaved);
  });
  connect(bPrevDiff, &QPushButton::clicked, this, [this] { previousDifference(); });
  connect(bNextDiff, &QPushButton::clicked, this, [this] { nextDifference(); });
  connect(bCompareFile, &QPushButton::clicked, this, [this] { compareFileClick(); });
  connect(bEndCompare, &QPushButton::clicked, this, [this] { endCompare(); });
  connect(bGoTo, &QPushButton::clicked, this, [this] { goToClick(); });
  connect(eGoTo, &QLineEdit::returnPressed, this, [this] { goToClick(); });
  connect(bFind, &QPushButton::clicked, this, [this] { findClick(); });
  connect(eFind, &QLineEdit::returnPressed, this, [this] { findClick(); });
  connect(bFill, &QPushButton::clicked, this, [this] { fillSelection(eFill->text()); });
  connect(eFill, &QLineEdit::returnPressed, this, [this] { fillSelection(eFill->text()); });
  connect(bWriteChip, &QPushButton::clicked, this, [this] { writeToChip(); });
  connect(bUploadEmu, &QPushButton::clicked, this, [this] { uploadToEmulator(); });
  // An edit recomputes the whole image's sums through refresh; a cursor move recomputes only the
  // selection's.
  connect(canvas_, &HexCanvas::edited, this, [this] { edited(); });
  connect(canvas_, &HexCanvas::cursorMoved, this, [this] { updateChecksums(); });
  // Both device actions start disabled until setDeviceActions and setDeviceEnabled are called.
  setDeviceEnabled(false, false);
}

// Every change to the model ends here: titles, the difference count, enabled states, the canvas's
// scroll range and the sums of the whole image are all recomputed.
void HexView::refresh() {
  const bool cmp = model_.comparing();
  const auto sizeOf = [](const std::vector<std::uint8_t>& b) {
    return QStringLiteral("%1 bytes").arg(static_cast<qulonglong>(b.size()));
  };
  // "[*]" shows as "*" while A has unsaved edits.
  if (cmp) {
    lTitles->setText(QStringLiteral("A: %1 (%2)    B: %3 (%4)")
                         .arg(titleA_, sizeOf(model_.bytes(Side::A)), titleB_, sizeOf(model_.bytes(Side::B))));
    setWindowTitle(QStringLiteral("Hex View: %1[*] / %2").arg(titleA_, titleB_));
    // The range judged, as the window's compare of the same pair says it; a difference in
    // length apart.
    const std::size_t n = model_.differenceCount();
    const QString range = QString::fromStdString(image::judgedRange(model_.judged()));
    // Worked cases: 0 gives "No differences in …", 1 gives "1 byte differs in …", and 5 gives "5
    // bytes differ in …".
    QString count = n == 0   ? QStringLiteral("No differences in %1").arg(range)
                    : n == 1 ? QStringLiteral("1 byte differs in %1").arg(range)
                             : QStringLiteral("%1 bytes differ in %2").arg(static_cast<qulonglong>(n)).arg(range);
    const std::size_t sizeA = model_.bytes(Side::A).size(), sizeB = model_.bytes(Side::B).size();
    if (sizeA != sizeB)
      count += QStringLiteral("; the images have %1 and %2 bytes")
                   .arg(static_cast<qulonglong>(sizeA))
                   .arg(static_cast<qulonglong>(sizeB));
    lDiffCount->setText(count);
    lDiffCount->setToolTip(count);
  } else {
    lTitles->setText(QStringLiteral("%1 (%2)").arg(titleA_, sizeOf(model_.bytes(Side::A))));
    setWindowTitle(QStringLiteral("Hex View: %1[*]").arg(titleA_));
    lDiffCount->clear();
    lDiffCount->setToolTip({});
  }
  // Qt shows the "[*]" of the window title as "*" while this flag is set.
  setWindowModified(model_.modified());
  // Arrangement and difference stepping are enabled only while comparing; byte order only in the
  // word view.
  for (QWidget* w : std::initializer_list<QWidget*>{cbArrangement, bPrevDiff, bNextDiff, bEndCompare})
    w->setEnabled(cmp);
  cbByteOrder->setEnabled(model_.wordView());
  undoAction_->setEnabled(model_.canUndo());
  redoAction_->setEnabled(model_.canRedo());
  canvas_->modelChanged();
  updateChecksums(true);
}

void HexView::edited() {
  refresh();
}

namespace {

QString sumsText(const image::Checksums& c) {
  return QStringLiteral("CRC-32 %1   SHA-256 %2…   sum-8 0x%3   sum-16 0x%4")
      .arg(QString::fromStdString(image::crc32Text(c.crc32)),
           QString::fromStdString(image::sha256Text(c.sha256)).left(16),
           QString::number(c.sum8, 16).rightJustified(2, QLatin1Char('0')),
           QString::number(c.sum16, 16).rightJustified(4, QLatin1Char('0')));
}

}  // namespace

// With imageChanged false, a cursor move returns early if the selection is the same as last time
// and the label already has text; the empty label forces the first fill.
void HexView::updateChecksums(bool imageChanged) {
  const auto& a = model_.bytes();
  const auto sel = canvas_->selection();
  if (imageChanged) {
    const image::Checksums all = image::checksums(a);
    lImageSums->setText(QStringLiteral("Image (%1 bytes): ").arg(static_cast<qulonglong>(a.size())) + sumsText(all));
    lImageSums->setToolTip(QStringLiteral("SHA-256 of the image: ") + QString::fromStdString(image::sha256Text(all.sha256)));
  } else if (sel == summed_ && !lSelectionSums->text().isEmpty()) {
    return;  // the cursor moved, the selection did not
  }
  summed_ = sel;
  // A selection that starts past A's end, on bytes only B has, counts as none.
  if (!sel || sel->offset >= a.size()) {
    lSelectionSums->setText(QStringLiteral("Selection: none (Shift+arrows or drag to select)"));
    lSelectionSums->setToolTip(QString());
    return;
  }
  // The selection is cut to A: with 100 bytes in A and a selection at offset 90 of length 20, 10
  // bytes are summed.
  const std::size_t n = std::min(sel->length, a.size() - sel->offset);
  const image::Checksums part = image::checksums(std::span(a).subspan(sel->offset, n));
  const int digits = model_.offsetDigits();
  lSelectionSums->setText(QStringLiteral("Selection %1–%2 (%3 bytes): ")
                              .arg(hexOffset(sel->offset, digits), hexOffset(sel->offset + n - 1, digits))
                              .arg(static_cast<qulonglong>(n)) +
                          sumsText(part));
  lSelectionSums->setToolTip(QStringLiteral("SHA-256 of the selection: ") +
                             QString::fromStdString(image::sha256Text(part.sha256)));
}

void HexView::setImage(std::vector<std::uint8_t> bytes, const QString& title) {
  titleA_ = title;
  // A new image has no file and is held by no device until saved, written or uploaded.
  path_.clear();
  heldBy_.clear();
  model_.setBytes(std::move(bytes));
  lStatus->clear();
  refresh();
}

void HexView::compareWith(std::vector<std::uint8_t> bytes, const QString& title) {
  titleB_ = title;
  model_.compareWith(std::move(bytes));
  lStatus->clear();
  refresh();
  // Wide enough for both images side by side, as far as the screen allows.
  const QMargins m = layout()->contentsMargins();
  // The width only grows: the current width or the canvas's full line, whichever is larger, within
  // the screen.
  fitToScreen({std::max(width(), canvas_->contentWidth() + m.left() + m.right()), height()});
}

bool HexView::compareWithFile(const QString& path) {
  // The message box title is the window title with the "[*]" placeholder removed.
  auto bytes = readImage(path, this, windowTitle().replace(QStringLiteral("[*]"), QString()));
  if (!bytes) return false;
  compareWith(std::move(*bytes), QFileInfo(path).fileName());
  return true;
}

void HexView::endCompare() {
  // The B title and note are cleared as well, and refresh drops the compare row's count.
  model_.endCompare();
  titleB_.clear();
  lStatus->clear();
  refresh();
}

void HexView::setWordView(bool on) {
  model_.setWordView(on);
  // The blocker keeps setChecked from sending toggled back to this method.
  const QSignalBlocker quiet(cbWords);
  cbWords->setChecked(on);
  refresh();
}

void HexView::setByteOrder(image::ByteOrder order) {
  model_.setByteOrder(order);
  cbByteOrder->setCurrentIndex(order == image::ByteOrder::HighFirst ? 0 : 1);
  refresh();
}

void HexView::setArrangement(HexCanvas::Arrangement arrangement) {
  cbArrangement->setCurrentIndex(arrangement == HexCanvas::Arrangement::SideBySide ? 0 : 1);
  // The combo box is set first, without signals, so it matches when the call comes from code
  // rather than a click.
  canvas_->setArrangement(arrangement);
}

void HexView::moveTo(std::size_t offset, const QString& note) {
  canvas_->setCursor(static_cast<long long>(offset));
  lStatus->setText(note);
}

// The search starts one past the cursor, or at 0 with no cursor. The position is 1-based, found by
// binary search in the sorted differences: with differences {3, 8, 20}, a hit at 8 is "Difference
// 2 of 3".
bool HexView::nextDifference() {
  const long long c = canvas_->cursor();
  const auto next = model_.nextDifference(c < 0 ? 0 : static_cast<std::size_t>(c) + 1);
  if (!next) {
    lStatus->setText(QStringLiteral("No more differences."));
    return false;
  }
  const auto& d = model_.differences();
  const auto index = std::lower_bound(d.begin(), d.end(), *next) - d.begin() + 1;
  moveTo(*next, QStringLiteral("Difference %1 of %2 at %3.")
                    .arg(index)
                    .arg(static_cast<qulonglong>(d.size()))
                    .arg(hexOffset(*next, model_.offsetDigits())));
  return true;
}

bool HexView::previousDifference() {
  const long long c = canvas_->cursor();
  // With no cursor there is nothing earlier to find.
  const auto prev = c < 0 ? std::nullopt : model_.previousDifference(static_cast<std::size_t>(c));
  if (!prev) {
    lStatus->setText(QStringLiteral("No earlier differences."));
    return false;
  }
  const auto& d = model_.differences();
  const auto index = std::lower_bound(d.begin(), d.end(), *prev) - d.begin() + 1;
  moveTo(*prev, QStringLiteral("Difference %1 of %2 at %3.")
                    .arg(index)
                    .arg(static_cast<qulonglong>(d.size()))
                    .arg(hexOffset(*prev, model_.offsetDigits())));
  return true;
}

bool HexView::goToOffset(std::size_t offset) {
  if (offset >= model_.length()) {
    lStatus->setText(QStringLiteral("%1 is past the end of the image.").arg(hexOffset(offset, model_.offsetDigits())));
    return false;
  }
  moveTo(offset, QStringLiteral("Offset %1.").arg(hexOffset(offset, model_.offsetDigits())));
  return true;
}

// Hex text becomes the bytes it spells, and other text its UTF-8 bytes. The search starts one past
// the cursor, so pressing Find Next again moves on to the next hit.
bool HexView::find(const QString& what, bool asHex) {
  std::vector<std::uint8_t> needle;
  if (asHex) {
    const auto bytes = image::parseHexBytes(what.toStdString());
    if (!bytes) {
      lStatus->setText(QStringLiteral("Not hex bytes: %1").arg(what));
      return false;
    }
    needle = *bytes;
  } else {
    const QByteArray text = what.toUtf8();
    needle.assign(text.begin(), text.end());
  }
  const long long c = canvas_->cursor();
  const auto at = model_.find(needle, c < 0 ? 0 : static_cast<std::size_t>(c) + 1);
  if (!at) {
    lStatus->setText(QStringLiteral("Not found."));
    return false;
  }
  moveTo(*at, QStringLiteral("Found at %1.").arg(hexOffset(*at, model_.offsetDigits())));
  return true;
}

QString HexView::statusText() const { return lStatus->text(); }

void HexView::compareFileClick() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Compare With File"), QString(),
                                                    QString::fromLatin1(image::dialogFilters()));
  if (path.isEmpty()) return;
  compareWithFile(path);
}

void HexView::goToClick() {
  const auto offset = image::parseOffset(eGoTo->text().toStdString());
  if (!offset) {
    lStatus->setText(QStringLiteral("Not a hex offset: %1").arg(eGoTo->text()));
    return;
  }
  // Back to the bytes, where the next keys are meant to go; a wrong offset stays to be mended.
  if (goToOffset(*offset)) canvas_->setFocus(Qt::OtherFocusReason);
}

void HexView::findClick() { find(eFind->text(), cbFindAs->currentIndex() == 0); }

// refresh runs before setCursor, so the canvas already knows the length after the undo when it
// clamps the cursor.
bool HexView::undo() {
  const auto range = model_.undo();
  if (!range) return false;
  refresh();
  canvas_->setCursor(static_cast<long long>(range->offset));
  lStatus->setText(QStringLiteral("Undone at %1.").arg(hexOffset(range->offset, model_.offsetDigits())));
  return true;
}

bool HexView::redo() {
  const auto range = model_.redo();
  if (!range) return false;
  refresh();
  canvas_->setCursor(static_cast<long long>(range->offset));
  lStatus->setText(QStringLiteral("Redone at %1.").arg(hexOffset(range->offset, model_.offsetDigits())));
  return true;
}

// The selection is cut to A's end: with 100 bytes in A and a selection at 96 of length 10, 4 bytes
// are filled. A selection wholly past A fills nothing.
bool HexView::fillSelection(const QString& hex) {
  const auto sel = canvas_->selection();
  if (!sel) {
    lStatus->setText(QStringLiteral("Select the bytes to fill first."));
    return false;
  }
  const auto pattern = image::parseHexBytes(hex.toStdString());
  if (!pattern) {
    lStatus->setText(QStringLiteral("Not hex bytes: %1").arg(hex));
    return false;
  }
  const std::size_t sizeA = model_.bytes().size();
  const std::size_t n = sel->offset < sizeA ? std::min(sel->length, sizeA - sel->offset) : 0;
  if (n == 0) {
    lStatus->setText(QStringLiteral("The selection lies past the end of the image."));
    return false;
  }
  model_.fill({sel->offset, n}, *pattern);
  refresh();
  const int digits = model_.offsetDigits();
  lStatus->setText(QStringLiteral("Filled %1–%2.").arg(hexOffset(sel->offset, digits), hexOffset(sel->offset + n - 1, digits)));
  return true;
}

bool HexView::copyBytes() {
  const std::size_t sizeA = model_.bytes().size();
  const long long c = canvas_->cursor();
  // With no selection the cursor's byte is copied. With no cursor the offset is set to A's size,
  // which the next check refuses.
  image::ByteRange range = canvas_->selection().value_or(image::ByteRange{c < 0 ? sizeA : static_cast<std::size_t>(c), 1});
  if (range.offset >= sizeA) {
    lStatus->setText(QStringLiteral("Nothing to copy: put the cursor on a byte of the image."));
    return false;
  }
  range.length = std::min(range.length, sizeA - range.offset);
  QString text;
  text.reserve(static_cast<qsizetype>(range.length * 3));
  for (std::size_t i = 0; i < range.length; ++i) {
    // A line break comes after every kRowBytes bytes counted from the start of the copy, not from
    // the start of a row, so a copy that starts mid-row breaks where it started.
    if (i > 0) text += i % image::HexModel::kRowBytes == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    text += QString::fromStdString(model_.byteText(Side::A, range.offset + i));
  }
  QGuiApplication::clipboard()->setText(text);
  const int digits = model_.offsetDigits();
  lStatus->setText(QStringLiteral("Copied %1 %2 (%3–%4).")
                       .arg(static_cast<qulonglong>(range.length))
                       .arg(range.length == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
                       .arg(hexOffset(range.offset, digits), hexOffset(range.offset + range.length - 1, digits)));
  return true;
}

bool HexView::pasteBytes() {
  const QString text = QGuiApplication::clipboard()->text();
  auto bytes = image::parseHexBytes(text.toStdString());
  if (!bytes) {
    // Only its start: the clipboard may hold a whole page of something else.
    const QString shown = text.simplified();
    lStatus->setText(shown.isEmpty() ? QStringLiteral("The clipboard holds no hex bytes.")
                                     : QStringLiteral("Not hex bytes on the clipboard: %1")
                                           .arg(shown.size() > 24 ? shown.left(24) + QStringLiteral("…") : shown));
    return false;
  }
  const std::size_t sizeA = model_.bytes().size();
  const auto sel = canvas_->selection();
  const long long c = canvas_->cursor();
  // Pasting starts at the selection's first byte, else at the cursor. With neither, the offset is
  // A's size, which the next check refuses.
  const std::size_t at = sel ? sel->offset : c < 0 ? sizeA : static_cast<std::size_t>(c);
  if (at >= sizeA) {
    lStatus->setText(QStringLiteral("Put the cursor where the bytes go first."));
    return false;
  }
  // The image keeps its size: what would go past its end is left out, and said.
  const std::size_t n = std::min(bytes->size(), sizeA - at), left = bytes->size() - n;
  // Worked example: 8 bytes pasted at 96 into 100 bytes gives n = 4 written and left = 4 left out.
  bytes->resize(n);
  model_.overwrite(at, *bytes);
  refresh();
  // The cursor goes just past the pasted bytes, or onto the last byte when they reach the end.
  canvas_->setCursor(static_cast<long long>(std::min(at + n, sizeA - 1)));
  const int digits = model_.offsetDigits();
  QString note = QStringLiteral("Pasted %1 %2 at %3–%4.")
                     .arg(static_cast<qulonglong>(n))
                     .arg(n == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
                     .arg(hexOffset(at, digits), hexOffset(at + n - 1, digits));
  if (left > 0)
    note += QStringLiteral(" %1 more %2 past the end of the image and %3 left out.")
                .arg(static_cast<qulonglong>(left))
                .arg(left == 1 ? QStringLiteral("byte lay") : QStringLiteral("bytes lay"))
                .arg(left == 1 ? QStringLiteral("was") : QStringLiteral("were"));
  lStatus->setText(note);
  return true;
}

bool HexView::save() {
  if (path_.isEmpty()) {
    saveAsClick();
    // A cancelled dialog leaves path_ empty and the image modified, so this returns false;
    // closeEvent then keeps the window open.
    return !model_.modified() && !path_.isEmpty();
  }
  return saveAs(path_);
}

bool HexView::saveAs(const QString& path, image::Format format) {
  const auto saved = device::saveImage(QFile::encodeName(path).toStdString(), model_.bytes(), {format, false});
  if (!saved) {
    showFileError(this, windowTitle().replace(QStringLiteral("[*]"), QString()), saved.error());
    return false;
  }
  model_.markSaved();
  // The same applies if the write fails: nothing is marked and the holder is kept.
  heldBy_.clear();  // the file has them now, whatever a device holds
  path_ = path;
  titleA_ = QFileInfo(path).fileName();
  refresh();
  lStatus->setText(QStringLiteral("Saved to %1.").arg(path));
  return true;
}

void HexView::saveAsClick() {
  // A name without a known extension is written in the format of the filter chosen; the
  // filter of the file's own format is offered first.
  std::vector<image::DialogFilter> filters = image::imageFilters();
  filters.push_back({"All files", "*", image::Format::Auto});
  const image::Format current = image::formatFromPath(path_.toStdString());
  QString filter;
  for (const image::DialogFilter& f : filters)
    if (f.format == current) filter = QString::fromStdString(f.text());
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Image As"), path_,
                                                    QString::fromStdString(image::joinFilters(filters)), &filter);
  if (path.isEmpty()) return;
  image::Format format = image::formatFromPath(path.toStdString());
  // A name that formatFromPath takes as Binary gets the chosen filter's format instead, unless
  // that filter is All files.
  if (format == image::Format::Binary) {
    for (const image::DialogFilter& f : filters)
      if (f.format != image::Format::Auto && filter == QString::fromStdString(f.text())) format = f.format;
  }
  saveAs(path, format);
}

void HexView::setDeviceActions(DeviceAction toChip, DeviceAction toEmulator) {
  toChip_ = std::move(toChip);
  toEmulator_ = std::move(toEmulator);
}

void HexView::setDeviceEnabled(bool chip, bool emulator) {
  // A button is enabled only when the caller allows it and an action was set for it.
  chip = chip && toChip_;
  emulator = emulator && toEmulator_;
  bWriteChip->setEnabled(chip);
  writeChipAction_->setEnabled(chip);
  bUploadEmu->setEnabled(emulator);
  uploadEmuAction_->setEnabled(emulator);
}

bool HexView::runDevice(const DeviceAction& action) {
  // An empty image is never sent, and the status is left as it was.
  if (model_.bytes().empty()) return false;
  lStatus->setText(QStringLiteral("Working..."));
  // A copy goes: typing on while the device works changes this view, not what is written.
  const std::vector<std::uint8_t> sent = model_.bytes();
  // The action runs in this call and blocks until it returns; its outcome text replaces
  // "Working...".
  const DeviceOutcome outcome = action(sent);
  if (outcome.done) {
    // The device holds what was sent: those bytes lose their marks, the file still lacks them.
    model_.markWritten(sent);
    // holder names the device that now has the bytes; closeEvent uses it in its question.
    heldBy_ = outcome.holder;
    refresh();
  } else {
    heldBy_.clear();  // what a device holds now is not known
  }
  lStatus->setText(outcome.text);
  return outcome.done;
}

// The enabled check covers the menu action and direct calls as well as the button.
bool HexView::writeToChip() { return bWriteChip->isEnabled() && runDevice(toChip_); }

bool HexView::uploadToEmulator() { return bUploadEmu->isEnabled() && runDevice(toEmulator_); }

void HexView::closeEvent(QCloseEvent* event) {
  if (model_.modified()) {
    // Written to a device and not edited since: only the file lacks them, and "the changes to
    // Chip" would read as if the chip did.
    QString question = QStringLiteral("Save the changes to %1?").arg(titleA_);
    // The special question is used only while nothing has been edited since the write or upload,
    // so the changes differ from the file alone.
    if (!heldBy_.isEmpty() && !model_.anyEdited())
      question = path_.isEmpty()
                     ? QStringLiteral("The changes are on %1 but in no file. Save them to a file?").arg(heldBy_)
                     : QStringLiteral("The changes are on %1 but not in %2. Save them to the file?")
                           .arg(heldBy_, QFileInfo(path_).fileName());
    const auto answer = QMessageBox::warning(this, QStringLiteral("Hex View"), question,
                                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                             QMessageBox::Save);
    // Cancel, or Save that does not complete, keeps the window open; Discard closes it without
    // saving.
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void HexView::fitToScreen(QSize wanted) {
  // The screen is that of the parent's window, or this one's when there is no parent.
  QWidget* anchor = parentWidget() ? parentWidget()->window() : this;
  QScreen* screen = anchor->screen();
  if (!screen) {
    resize(wanted);
    return;
  }
  const QRect room = screen->availableGeometry();
  // The window manager's frame, as it is round the main window (nothing known before it shows).
  const QWidget* framed = isVisible() ? this : anchor;
  // Before either window is shown the frame is unknown and is taken as zero.
  const QSize frame = framed->isVisible() ? framed->frameGeometry().size() - framed->size() : QSize(0, 0);
  const QSize most = room.size() - frame;
  // The wanted size is cut to the room the screen has, but never below the minimum size hint,
  // which is itself cut to that room.
  const QSize size = wanted.boundedTo(most).expandedTo(minimumSizeHint().boundedTo(most));
  resize(size);
  if (!isVisible()) return;
  // A shown view that grew past the screen's edge comes back onto it.
  const QSize outer = size + frame;
  // Worked example: the screen runs from 0 to 1919, the outer width is 1000 and x is 1200;
  // clamp(1200, 0, 920) moves the window to 920.
  const QPoint at(std::clamp(x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
                  std::clamp(y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
  if (at != pos()) move(at);
}

}  // namespace quillet::app
