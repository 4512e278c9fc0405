// The hex view and its drawn canvas. The canvas paints the rows in view straight from the
// model, one cell at a time, so the cost of a paint does not grow with the image.
#include "app/hex_view.h"

#include <algorithm>
#include <span>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "files/bin_file.h"
#include "image/checksum.h"
#include "image/image_file.h"

namespace quillet::app {

using image::Side;

namespace {

constexpr int kMargin = 4;          // pixels left of the first column
constexpr std::size_t kRow = image::HexModel::kRowBytes;
constexpr std::size_t kViewLimit = 131073;  // the largest image Quillet moves, plus one

QString hexOffset(std::size_t offset, int digits) {
  return QStringLiteral("0x") +
         QString::number(static_cast<qulonglong>(offset), 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- HexCanvas

HexCanvas::HexCanvas(image::HexModel& model, QWidget* parent) : QAbstractScrollArea(parent), model_(model) {
  setObjectName(QStringLiteral("hexCanvas"));
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The cells are laid out by one character's width: where the system's fixed font is not
  // really fixed-width (some map "monospace" to a proportional face), digits would drift off
  // their cells, so a known monospaced face is asked for instead.
  if (!QFontInfo(f).fixedPitch()) {
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"),
                   QStringLiteral("Courier New"), QStringLiteral("Courier")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
  }
  viewport()->setFont(f);
  setFont(f);
  // The width of one character measured over a long run, so that the cells sit exactly under
  // the glyphs of a whole row drawn as one string.
  const QFontMetricsF fm(f);
  charW_ = std::max<qreal>(1, fm.horizontalAdvance(QString(64, QLatin1Char('0'))) / 64);
  lineH_ = std::max(1, qCeil(fm.height()));
  ascent_ = qCeil(fm.ascent());
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  updateScrollBars();
}

void HexCanvas::setArrangement(Arrangement arrangement) {
  arrangement_ = arrangement;
  modelChanged();
  if (cursor_ >= 0) ensureVisible(static_cast<std::size_t>(cursor_));
}

void HexCanvas::setCursor(long long offset, bool extend) {
  if (offset >= static_cast<long long>(model_.length())) offset = static_cast<long long>(model_.length()) - 1;
  if (!extend)
    anchor_ = -1;
  else if (anchor_ < 0)
    anchor_ = cursor_ >= 0 ? cursor_ : offset;
  if (offset != cursor_) highTyped_ = false;
  cursor_ = offset;
  if (cursor_ >= 0) ensureVisible(static_cast<std::size_t>(cursor_));
  viewport()->update();
  Q_EMIT cursorMoved(cursor_);
}

void HexCanvas::setColumn(Column column) {
  column_ = column;
  highTyped_ = false;
  viewport()->update();
}

std::optional<image::ByteRange> HexCanvas::selection() const {
  if (anchor_ < 0 || cursor_ < 0 || anchor_ == cursor_) return std::nullopt;
  const auto first = static_cast<std::size_t>(std::min(anchor_, cursor_));
  const auto last = static_cast<std::size_t>(std::max(anchor_, cursor_));
  return image::ByteRange{first, last - first + 1};
}

void HexCanvas::select(image::ByteRange range) {
  if (range.length == 0 || range.offset >= model_.length()) return;
  const std::size_t last = std::min(model_.length() - 1, range.offset + range.length - 1);
  setCursor(static_cast<long long>(range.offset));
  setCursor(static_cast<long long>(last), true);
}

bool HexCanvas::selected(std::size_t offset) const {
  const auto s = selection();
  return s && offset >= s->offset && offset - s->offset < s->length;
}

int HexCanvas::contentWidth() const {
  return qCeil(lineChars() * charW_) + 2 * kMargin + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

int HexCanvas::lineCount() const {
  const auto rows = static_cast<int>(model_.rowCount());
  return interleaved() ? 2 * rows : rows;
}

int HexCanvas::firstVisibleLine() const { return verticalScrollBar()->value(); }

int HexCanvas::visibleLines() const { return std::max(1, viewport()->height() / lineH_); }

void HexCanvas::ensureVisible(std::size_t offset) {
  const int row = static_cast<int>(image::HexModel::rowOf(offset));
  const int top = interleaved() ? 2 * row : row;
  const int bottom = interleaved() ? top + 1 : top;
  QScrollBar* v = verticalScrollBar();
  const int shown = visibleLines();
  if (top >= v->value() && bottom < v->value() + shown) return;
  // A row one step out of view is scrolled to; one further away comes in with its context.
  if (top == v->value() - 1 || bottom == v->value() + shown)
    v->setValue(top < v->value() ? top : bottom - shown + 1);
  else
    v->setValue(top - shown / 3);
}

void HexCanvas::modelChanged() {
  if (cursor_ >= static_cast<long long>(model_.length())) cursor_ = static_cast<long long>(model_.length()) - 1;
  if (anchor_ >= static_cast<long long>(model_.length())) anchor_ = -1;
  updateScrollBars();
  viewport()->update();
}

int HexCanvas::cellChars() const { return model_.wordView() ? 5 : 3; }

HexCanvas::Columns HexCanvas::columnsOf(Side side) const {
  const int prefix = model_.offsetDigits() + (interleaved() ? 4 : 2);
  const int hexW = static_cast<int>(kRow) * 3 - (model_.wordView() ? static_cast<int>(kRow) / 2 : 0);
  Columns a{prefix, prefix + hexW + 1};
  if (side == Side::A || interleaved()) return a;
  const int b = a.chars + static_cast<int>(kRow) + 3;
  return {b, b + hexW + 1};
}

int HexCanvas::lineChars() const {
  const Columns last = columnsOf(twoSides() && !interleaved() ? Side::B : Side::A);
  return last.chars + static_cast<int>(kRow);
}

void HexCanvas::updateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, lineCount() - visibleLines()));
  v->setPageStep(visibleLines());
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, qCeil(lineChars() * charW_) + 2 * kMargin - viewport()->width()));
  h->setPageStep(viewport()->width());
  h->setSingleStep(qCeil(charW_));
}

// Character column of a byte's two hex digits; in the word view the digits of the byte that
// comes first in the image sit left or right in its word, after the byte order.
static int hexColumn(const image::HexModel& m, int hexStart, std::size_t k) {
  if (!m.wordView()) return hexStart + static_cast<int>(k) * 3;
  const bool left = (k % 2 == 0) == (m.byteOrder() == image::ByteOrder::HighFirst);
  return hexStart + static_cast<int>(k / 2) * 5 + (left ? 0 : 2);
}

QRect HexCanvas::cellRect(std::size_t offset, Side side) const {
  if (side == Side::B && !twoSides()) return {};
  const int row = static_cast<int>(image::HexModel::rowOf(offset));
  const int line = interleaved() ? 2 * row + (side == Side::B ? 1 : 0) : row;
  const int rel = line - firstVisibleLine();
  if (rel < 0 || rel * lineH_ >= viewport()->height()) return {};
  const int col = hexColumn(model_, columnsOf(side).hex, offset % kRow);
  return QRectF(kMargin + col * charW_ - horizontalScrollBar()->value(), rel * lineH_, 2 * charW_, lineH_).toAlignedRect();
}

void HexCanvas::drawLine(QPainter& p, int line, int y) {
  const std::size_t row = static_cast<std::size_t>(interleaved() ? line / 2 : line);
  const std::size_t start = row * kRow;
  const qreal x0 = kMargin - horizontalScrollBar()->value();
  const auto xOf = [&](int col) { return x0 + col * charW_; };
  const QPalette& pal = palette();
  const QColor text = pal.color(QPalette::Text), dim = pal.color(QPalette::PlaceholderText);

  std::vector<Side> sides;
  if (interleaved())
    sides.push_back(line % 2 ? Side::B : Side::A);
  else if (twoSides())
    sides = {Side::A, Side::B};
  else
    sides.push_back(Side::A);

  p.setPen(dim);
  if (!interleaved() || line % 2 == 0)
    p.drawText(QPointF(xOf(0), y + ascent_),
               QString::number(static_cast<qulonglong>(start), 16)
                   .rightJustified(model_.offsetDigits(), QLatin1Char('0'))
                   .toUpper());
  if (interleaved())
    p.drawText(QPointF(xOf(model_.offsetDigits() + 1), y + ascent_),
               sides[0] == Side::A ? QStringLiteral("A") : QStringLiteral("B"));
  else if (twoSides())
    p.drawText(QPointF(xOf(columnsOf(Side::A).chars + static_cast<int>(kRow) + 1), y + ascent_), QStringLiteral("|"));

  // Each side's bytes and characters go out as two strings; the differing and the selected
  // bytes get their background first. The cursor's byte is left out of the typing column's
  // string and drawn in the highlight colours; in the other column it is only framed.
  QColor selectedBg = pal.color(QPalette::Highlight);
  selectedBg.setAlpha(70);
  for (Side side : sides) {
    const Columns c = columnsOf(side);
    std::string hexText, charText;
    for (std::size_t k = 0; k < kRow; k += model_.wordView() ? 2 : 1)
      hexText += (model_.wordView() ? model_.wordText(side, start + k) : model_.byteText(side, start + k)) + ' ';
    for (std::size_t k = 0; k < kRow; ++k) charText += model_.charAt(side, start + k);
    int cursorK = -1;
    for (std::size_t k = 0; k < kRow; ++k) {
      const std::size_t off = start + k;
      if (!model_.byteAt(side, off)) continue;
      const bool isCursor = static_cast<long long>(off) == cursor_;
      const bool isSelected = side == Side::A && selected(off);
      if (!isCursor && !isSelected && !model_.differs(off)) continue;
      const int hc = hexColumn(model_, c.hex, k), cc = c.chars + static_cast<int>(k);
      const QRectF hexCell(xOf(hc), y, 2 * charW_, lineH_), charCell(xOf(cc), y, charW_, lineH_);
      if (model_.differs(off)) {
        p.fillRect(hexCell, differenceColor());
        p.fillRect(charCell, differenceColor());
      }
      if (isSelected) {
        p.fillRect(hexCell, selectedBg);
        p.fillRect(charCell, selectedBg);
      }
      if (!isCursor) continue;
      cursorK = static_cast<int>(k);
      const QRectF typing = column_ == Column::Hex ? hexCell : charCell;
      const QRectF other = column_ == Column::Hex ? charCell : hexCell;
      p.fillRect(typing, pal.color(QPalette::Highlight));
      p.setPen(pal.color(QPalette::Highlight));
      p.drawRect(other.adjusted(0, 0, -1, -1));
      if (column_ == Column::Hex)
        hexText.replace(static_cast<std::size_t>(hc - c.hex), 2, "  ");
      else
        charText[k] = ' ';
    }
    p.setPen(text);
    p.drawText(QPointF(xOf(c.hex), y + ascent_), QString::fromLatin1(hexText.data(), static_cast<qsizetype>(hexText.size())));
    p.drawText(QPointF(xOf(c.chars), y + ascent_), QString::fromLatin1(charText.data(), static_cast<qsizetype>(charText.size())));
    if (cursorK >= 0) {
      const std::size_t off = start + static_cast<std::size_t>(cursorK);
      p.setPen(pal.color(QPalette::HighlightedText));
      if (column_ == Column::Hex)
        p.drawText(QPointF(xOf(hexColumn(model_, c.hex, static_cast<std::size_t>(cursorK))), y + ascent_),
                   QString::fromStdString(model_.byteText(side, off)));
      else
        p.drawText(QPointF(xOf(c.chars + cursorK), y + ascent_), QString(QLatin1Char(model_.charAt(side, off))));
    }
  }
}

void HexCanvas::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  p.setFont(font());
  const int first = firstVisibleLine();
  const int last = std::min(lineCount(), first + viewport()->height() / lineH_ + 1);
  painted_ = 0;
  for (int line = first; line < last; ++line, ++painted_) drawLine(p, line, (line - first) * lineH_);
}

void HexCanvas::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

std::optional<std::size_t> HexCanvas::offsetAt(QPointF at, Column* column) const {
  const int line = firstVisibleLine() + static_cast<int>(at.y()) / lineH_;
  const int col = qFloor((at.x() - kMargin + horizontalScrollBar()->value()) / charW_);
  if (at.y() < 0 || line >= lineCount()) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(interleaved() ? line / 2 : line);
  std::vector<Side> sides{Side::A};
  if (interleaved() && line % 2) sides = {Side::B};
  else if (twoSides() && !interleaved()) sides.push_back(Side::B);
  for (Side side : sides) {
    const Columns c = columnsOf(side);
    for (std::size_t k = 0; k < kRow; ++k) {
      const int hc = hexColumn(model_, c.hex, k);
      const int cc = c.chars + static_cast<int>(k);
      if ((col >= hc && col < hc + 2) || col == cc) {
        const std::size_t off = row * kRow + k;
        if (off >= model_.length()) return std::nullopt;
        if (column) *column = col == cc ? Column::Text : Column::Hex;
        return off;
      }
    }
  }
  return std::nullopt;
}

void HexCanvas::mousePressEvent(QMouseEvent* event) {
  Column column = column_;
  const auto off = offsetAt(event->position(), &column);
  if (!off) return;
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  if (column != column_) setColumn(column);
  setCursor(static_cast<long long>(*off), extend);
  // A drag from here selects.
  if (!extend) anchor_ = cursor_;
}

void HexCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (const auto off = offsetAt(event->position(), nullptr)) setCursor(static_cast<long long>(*off), true);
}

bool HexCanvas::event(QEvent* event) {
  // Tab goes between the hex and the text column, as in other hex editors, instead of to the
  // next control; Shift+Tab still leaves.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      setColumn(column_ == Column::Hex ? Column::Text : Column::Hex);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

bool HexCanvas::type(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString typed = event->text();
  if (typed.size() != 1) return false;
  const QChar ch = typed[0];
  const int digit = hexDigit(ch);
  if (column_ == Column::Hex ? digit < 0 : ch.unicode() < 0x20 || ch.unicode() >= 0x7F) return false;
  const std::size_t sizeA = model_.bytes().size();
  if (cursor_ < 0 || static_cast<std::size_t>(cursor_) >= sizeA) return true;  // past A: nothing to type over
  const auto at = static_cast<std::size_t>(cursor_);
  const std::uint8_t old = model_.bytes()[at];
  bool whole = true;
  if (column_ == Column::Text) {
    model_.setByte(at, static_cast<std::uint8_t>(ch.unicode()));
  } else if (!highTyped_) {
    highStep_ = model_.setByte(at, static_cast<std::uint8_t>(digit << 4 | (old & 0x0F)));
    highTyped_ = true;
    whole = false;
  } else {
    model_.setByte(at, static_cast<std::uint8_t>((old & 0xF0) | digit), highStep_);
  }
  if (whole) {
    highTyped_ = false;
    anchor_ = -1;
    if (at + 1 < sizeA) {
      setCursor(cursor_ + 1);
    } else {
      viewport()->update();
      Q_EMIT cursorMoved(cursor_);
    }
  } else {
    anchor_ = -1;
    viewport()->update();
  }
  Q_EMIT edited();
  return true;
}

void HexCanvas::keyPressEvent(QKeyEvent* event) {
  const long long len = static_cast<long long>(model_.length());
  if (len == 0) return QAbstractScrollArea::keyPressEvent(event);
  const long long page = static_cast<long long>(kRow) * (interleaved() ? visibleLines() / 2 : visibleLines());
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  long long to = std::max(0LL, cursor_);
  switch (event->key()) {
    case Qt::Key_Left: to -= 1; break;
    case Qt::Key_Right: to += 1; break;
    case Qt::Key_Up: to -= static_cast<long long>(kRow); break;
    case Qt::Key_Down: to += static_cast<long long>(kRow); break;
    case Qt::Key_PageUp: to -= page; break;
    case Qt::Key_PageDown: to += page; break;
    case Qt::Key_Home: to = event->modifiers() & Qt::ControlModifier ? 0 : to - to % static_cast<long long>(kRow); break;
    case Qt::Key_End: to = event->modifiers() & Qt::ControlModifier ? len - 1 : to - to % static_cast<long long>(kRow) + static_cast<long long>(kRow) - 1; break;
    default:
      if (!type(event)) QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  setCursor(std::clamp(to, 0LL, len - 1), extend);
}

// ---------------------------------------------------------------- HexView

HexView::HexView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HexView"));
  buildLayout();
  refresh();
}

HexView* HexView::open(std::vector<std::uint8_t> bytes, const QString& title, bool words, QWidget* parent) {
  auto* v = new HexView(parent);
  v->setAttribute(Qt::WA_DeleteOnClose);
  v->setImage(std::move(bytes), title);
  v->setWordView(words);
  v->fitToScreen({780, 620});
  v->show();
  return v;
}

static std::vector<std::uint8_t> readImage(const QString& path) {
  std::vector<std::uint8_t> bytes(kViewLimit, 0xFF);
  bytes.resize(image::readImageFile(path.toStdString(), bytes.data(), bytes.size()));
  return bytes;
}

HexView* HexView::openFile(const QString& path, bool words, QWidget* parent) {
  HexView* v = open(readImage(path), QFileInfo(path).fileName(), words, parent);
  v->path_ = path;
  return v;
}

HexView* HexView::compare(std::vector<std::uint8_t> a, const QString& titleA, std::vector<std::uint8_t> b,
                          const QString& titleB, QWidget* parent) {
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
  QAction* selectAll = edit->addAction(QStringLiteral("Select &All"), this, [this] {
    canvas_->select({0, model_.bytes().size()});
  });
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetShortcut);  // on the canvas; a text box keeps its own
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
  for (QWidget* w : std::initializer_list<QWidget*>{cbWords, cbByteOrder, cbArrangement, bPrevDiff, bNextDiff,
                                                    lDiffCount})
    bar->addWidget(w);
  bar->addStretch(1);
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
  selectAll->setParent(canvas_);
  canvas_->addAction(selectAll);

  // The status line: the sums of the whole image, then of the selection.
  lImageSums = new QLabel(this);
  lImageSums->setObjectName(QStringLiteral("lImageSums"));
  lSelectionSums = new QLabel(this);
  lSelectionSums->setObjectName(QStringLiteral("lSelectionSums"));
  for (QLabel* l : {lImageSums, lSelectionSums}) {
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(l);
  }

  connect(cbWords, &QCheckBox::toggled, this, [this](bool on) { setWordView(on); });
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
  connect(canvas_, &HexCanvas::edited, this, [this] { edited(); });
  connect(canvas_, &HexCanvas::cursorMoved, this, [this] { updateChecksums(); });
  setDeviceEnabled(false, false);
}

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
    const std::size_t n = model_.differenceCount();
    lDiffCount->setText(n == 0   ? QStringLiteral("No differences")
                        : n == 1 ? QStringLiteral("1 difference")
                                 : QStringLiteral("%1 differences").arg(static_cast<qulonglong>(n)));
  } else {
    lTitles->setText(QStringLiteral("%1 (%2)").arg(titleA_, sizeOf(model_.bytes(Side::A))));
    setWindowTitle(QStringLiteral("Hex View: %1[*]").arg(titleA_));
    lDiffCount->clear();
  }
  setWindowModified(model_.modified());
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
  if (!sel || sel->offset >= a.size()) {
    lSelectionSums->setText(QStringLiteral("Selection: none (Shift+arrows or drag to select)"));
    lSelectionSums->setToolTip(QString());
    return;
  }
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
  path_.clear();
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
  fitToScreen({std::max(width(), canvas_->contentWidth() + m.left() + m.right()), height()});
}

void HexView::compareWithFile(const QString& path) { compareWith(readImage(path), QFileInfo(path).fileName()); }

void HexView::endCompare() {
  model_.endCompare();
  titleB_.clear();
  lStatus->clear();
  refresh();
}

void HexView::setWordView(bool on) {
  model_.setWordView(on);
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
  canvas_->setArrangement(arrangement);
}

void HexView::moveTo(std::size_t offset, const QString& note) {
  canvas_->setCursor(static_cast<long long>(offset));
  lStatus->setText(note);
}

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
  try {
    compareWithFile(path);
  } catch (const files::FileError& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
  }
}

void HexView::goToClick() {
  const auto offset = image::parseOffset(eGoTo->text().toStdString());
  if (!offset) {
    lStatus->setText(QStringLiteral("Not a hex offset: %1").arg(eGoTo->text()));
    return;
  }
  goToOffset(*offset);
}

void HexView::findClick() { find(eFind->text(), cbFindAs->currentIndex() == 0); }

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

bool HexView::save() {
  if (path_.isEmpty()) {
    saveAsClick();
    return !model_.modified() && !path_.isEmpty();
  }
  return saveAs(path_);
}

bool HexView::saveAs(const QString& path, image::Format format) {
  const auto& a = model_.bytes();
  try {
    image::writeImage(QFile::encodeName(path).toStdString(), a.data(), a.size(), {format, false});
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle().replace(QStringLiteral("[*]"), QString()), QString::fromLocal8Bit(e.what()));
    return false;
  }
  model_.markSaved();
  path_ = path;
  titleA_ = QFileInfo(path).fileName();
  refresh();
  lStatus->setText(QStringLiteral("Saved to %1.").arg(path));
  return true;
}

void HexView::saveAsClick() {
  // A name without a known extension is written in the format of the filter chosen.
  const QString bin = QStringLiteral("BIN (*.bin)"), ihex = QStringLiteral("Intel HEX (*.hex *.ihex)"),
                srec = QStringLiteral("Motorola S-record (*.s19 *.s28 *.s37 *.srec *.mot)"),
                any = QStringLiteral("All files (*)");
  QString filter = image::formatFromPath(path_.toStdString()) == image::Format::IntelHex ? ihex
                   : image::formatFromPath(path_.toStdString()) == image::Format::SRecord ? srec
                                                                                         : bin;
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Image As"), path_,
                                                    QStringList{bin, ihex, srec, any}.join(QStringLiteral(";;")),
                                                    &filter);
  if (path.isEmpty()) return;
  image::Format format = image::formatFromPath(path.toStdString());
  if (format == image::Format::Binary) {
    if (filter == ihex) format = image::Format::IntelHex;
    if (filter == srec) format = image::Format::SRecord;
  }
  saveAs(path, format);
}

void HexView::setDeviceActions(DeviceAction toChip, DeviceAction toEmulator) {
  toChip_ = std::move(toChip);
  toEmulator_ = std::move(toEmulator);
}

void HexView::setDeviceEnabled(bool chip, bool emulator) {
  chip = chip && toChip_;
  emulator = emulator && toEmulator_;
  bWriteChip->setEnabled(chip);
  writeChipAction_->setEnabled(chip);
  bUploadEmu->setEnabled(emulator);
  uploadEmuAction_->setEnabled(emulator);
}

bool HexView::runDevice(const DeviceAction& action) {
  if (model_.bytes().empty()) return false;
  lStatus->setText(QStringLiteral("Working..."));
  // A copy goes: typing on while the device works changes this view, not what is written.
  const DeviceOutcome outcome = action(model_.bytes());
  lStatus->setText(outcome.text);
  return outcome.done;
}

bool HexView::writeToChip() { return bWriteChip->isEnabled() && runDevice(toChip_); }

bool HexView::uploadToEmulator() { return bUploadEmu->isEnabled() && runDevice(toEmulator_); }

void HexView::closeEvent(QCloseEvent* event) {
  if (model_.modified()) {
    const auto answer = QMessageBox::warning(
        this, QStringLiteral("Hex View"), QStringLiteral("Save the changes to %1?").arg(titleA_),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void HexView::fitToScreen(QSize wanted) {
  QWidget* anchor = parentWidget() ? parentWidget()->window() : this;
  QScreen* screen = anchor->screen();
  if (!screen) {
    resize(wanted);
    return;
  }
  const QRect room = screen->availableGeometry();
  // The window manager's frame, as it is round the main window (nothing known before it shows).
  const QWidget* framed = isVisible() ? this : anchor;
  const QSize frame = framed->isVisible() ? framed->frameGeometry().size() - framed->size() : QSize(0, 0);
  const QSize most = room.size() - frame;
  const QSize size = wanted.boundedTo(most).expandedTo(minimumSizeHint().boundedTo(most));
  resize(size);
  if (!isVisible()) return;
  // A shown view that grew past the screen's edge comes back onto it.
  const QSize outer = size + frame;
  const QPoint at(std::clamp(x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
                  std::clamp(y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
  if (at != pos()) move(at);
}

}  // namespace quillet::app
