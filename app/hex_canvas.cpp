// The hex view's canvas. It paints the rows in view straight from the model, one cell at a
// time, so the cost of a paint does not grow with the image.
#include "app/hex_canvas.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include "text/hex_digits.h"

namespace quillet::app {

using image::Side;

namespace {

constexpr int kMargin = 4;          // pixels left of the first column
// kRow is the number of bytes drawn in one row; every offset-to-line calculation below divides by
// it.
constexpr std::size_t kRow = image::HexModel::kRowBytes;

// Code units at 0x80 and above give -1 before any narrowing to char. Truncated, U+0141 would
// become 0x41, 'A', and be taken as a digit.
int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x80 ? quillet::hexDigit(static_cast<char>(u)) : -1;
}

}  // namespace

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
  // The advance of 64 zeros is divided by 64, so rounding in a single glyph's width does not build
  // up across a row. The floor of 1 keeps offsetAt's division by charW_ defined.
  charW_ = std::max<qreal>(1, fm.horizontalAdvance(QString(64, QLatin1Char('0'))) / 64);
  // lineH_ is a divisor in visibleLines, offsetAt and paintEvent, so it never falls below 1.
  lineH_ = std::max(1, qCeil(fm.height()));
  ascent_ = qCeil(fm.ascent());
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the viewport with the Base colour itself, so Qt's automatic fill would only
  // paint it twice.
  viewport()->setAutoFillBackground(false);
  updateScrollBars();
}

// The new tint function takes effect at the next paint, which this call asks for.
void HexCanvas::setTint(Tint tint) {
  tint_ = std::move(tint);
  viewport()->update();
}

// Interleaving doubles the number of lines per row, so modelChanged recomputes the scroll range
// before the cursor's row is brought back into view.
void HexCanvas::setArrangement(Arrangement arrangement) {
  arrangement_ = arrangement;
  modelChanged();
  if (cursor_ >= 0) ensureVisible(static_cast<std::size_t>(cursor_));
}

// Offsets past the end are clamped to the last byte. With an empty model that gives -1, which
// means no cursor. When extending with no anchor yet, the anchor is set to the old cursor, or to
// the new offset if there was none.
void HexCanvas::setCursor(long long offset, bool extend) {
  if (offset >= static_cast<long long>(model_.length())) offset = static_cast<long long>(model_.length()) - 1;
  if (!extend)
    anchor_ = -1;
  else if (anchor_ < 0)
    anchor_ = cursor_ >= 0 ? cursor_ : offset;
  // Moving to another byte discards a half-typed hex digit, so the next digit starts again at the
  // high nibble.
  if (offset != cursor_) highTyped_ = false;
  cursor_ = offset;
  if (cursor_ >= 0) ensureVisible(static_cast<std::size_t>(cursor_));
  viewport()->update();
  // The signal fires even when the offset did not change, so listeners also see a selection that
  // was only extended or ended.
  Q_EMIT cursorMoved(cursor_);
}

void HexCanvas::setColumn(Column column) {
  column_ = column;
  highTyped_ = false;
  viewport()->update();
}

// The result is inclusive of both ends: anchor 5 and cursor 2 give offset 2 and length 4.
std::optional<image::ByteRange> HexCanvas::selection() const {
  if (anchor_ < 0 || cursor_ < 0 || anchor_ == cursor_) return std::nullopt;
  const auto first = static_cast<std::size_t>(std::min(anchor_, cursor_));
  const auto last = static_cast<std::size_t>(std::max(anchor_, cursor_));
  return image::ByteRange{first, last - first + 1};
}

// The end is clamped to the last byte. The cursor is set on the first byte, then extended to the
// last, so the anchor sits at the start. A one-byte range ends with anchor equal to cursor, which
// selection() reports as no selection.
void HexCanvas::select(image::ByteRange range) {
  if (range.length == 0 || range.offset >= model_.length()) return;
  const std::size_t last = std::min(model_.length() - 1, range.offset + range.length - 1);
  setCursor(static_cast<long long>(range.offset));
  setCursor(static_cast<long long>(last), true);
}

bool HexCanvas::selected(std::size_t offset) const {
  const auto s = selection();
  // Comparing offset - s->offset with the length avoids adding offset and length, a sum that could
  // overflow.
  return s && offset >= s->offset && offset - s->offset < s->length;
}

// The line's pixel width, plus the margin on both sides, the vertical scroll bar's hint and the
// frame on both sides.
int HexCanvas::contentWidth() const {
  return qCeil(lineChars() * charW_) + 2 * kMargin + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

int HexCanvas::lineCount() const {
  const auto rows = static_cast<int>(model_.rowCount());
  return interleaved() ? 2 * rows : rows;
}

int HexCanvas::firstVisibleLine() const { return verticalScrollBar()->value(); }

// At least 1, even in a viewport shorter than one line, so page steps and the scroll range never
// use 0.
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

// Call this after any change of length: the cursor is pulled back to the last byte, and an anchor
// past the end is dropped.
void HexCanvas::modelChanged() {
  if (cursor_ >= static_cast<long long>(model_.length())) cursor_ = static_cast<long long>(model_.length()) - 1;
  if (anchor_ >= static_cast<long long>(model_.length())) anchor_ = -1;
  updateScrollBars();
  viewport()->update();
}

int HexCanvas::cellChars() const { return model_.wordView() ? 5 : 3; }

// The hex cells start after the offset digits and a gap of 2 characters, or 4 when interleaved,
// which leaves room for the A/B letter. Each byte takes 3 characters ("XX "); the word view prints
// pairs as "XXXX ", which saves kRow/2. The characters start one column after the hex. Side B
// begins kRow + 3 columns after A's characters start, room for the '|' separator.
HexCanvas::Columns HexCanvas::columnsOf(Side side) const {
  const int prefix = model_.offsetDigits() + (interleaved() ? 4 : 2);
  const int hexW = static_cast<int>(kRow) * 3 - (model_.wordView() ? static_cast<int>(kRow) / 2 : 0);
  Columns a{prefix, prefix + hexW + 1};
  if (side == Side::A || interleaved()) return a;
  const int b = a.chars + static_cast<int>(kRow) + 3;
  return {b, b + hexW + 1};
}

// Where the last side's characters start, plus kRow characters: the width of a whole line in
// characters.
int HexCanvas::lineChars() const {
  const Columns last = columnsOf(twoSides() && !interleaved() ? Side::B : Side::A);
  return last.chars + static_cast<int>(kRow);
}

// The vertical bar counts text lines and the horizontal bar counts pixels. The horizontal range is
// whatever part of the line's pixel width does not fit in the viewport.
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
  // Worked example in the word view with HighFirst: byte k=4 sits at hexStart+10 and k=5 at
  // hexStart+12. With LowFirst the two trade places.
  if (!m.wordView()) return hexStart + static_cast<int>(k) * 3;
  const bool left = (k % 2 == 0) == (m.byteOrder() == image::ByteOrder::HighFirst);
  return hexStart + static_cast<int>(k / 2) * 5 + (left ? 0 : 2);
}

// Empty for side B when nothing is being compared, and for lines above the view or starting below
// it. A partly visible last line still gets a rectangle.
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
  // In interleaved mode, even lines draw a row's A and odd lines its B.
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
  // The offset label goes only on A's line of an interleaved pair, so each row's offset appears
  // once.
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
    // In the word view each cell covers two bytes, so the loop steps two offsets at a time.
    for (std::size_t k = 0; k < kRow; k += model_.wordView() ? 2 : 1)
      hexText += (model_.wordView() ? model_.wordText(side, start + k) : model_.byteText(side, start + k)) + ' ';
    for (std::size_t k = 0; k < kRow; ++k) charText += model_.charAt(side, start + k);
    int cursorK = -1;
    for (std::size_t k = 0; k < kRow; ++k) {
      const std::size_t off = start + k;
      // Bytes that this side lacks, as when the other side is longer, get no background or cursor.
      if (!model_.byteAt(side, off)) continue;
      const bool isCursor = static_cast<long long>(off) == cursor_;
      // Selection, edit marks and tint apply to side A only; the difference mark applies to both
      // sides.
      const bool isSelected = side == Side::A && selected(off);
      const bool isEdited = side == Side::A && model_.edited(off);
      const bool differs = model_.differs(off);
      const QColor tint = tint_ && side == Side::A ? tint_(off) : QColor();
      // Most bytes need no background, and they skip all the rectangle work.
      if (!isCursor && !isSelected && !differs && !isEdited && !tint.isValid()) continue;
      const int hc = hexColumn(model_, c.hex, k), cc = c.chars + static_cast<int>(k);
      const QRectF hexCell(xOf(hc), y, 2 * charW_, lineH_), charCell(xOf(cc), y, charW_, lineH_);
      // Paint order is tint, difference, edit, selection, then cursor, each drawn over what came
      // before; the selection's alpha of 70 lets the earlier colours show through.
      if (tint.isValid()) {
        p.fillRect(hexCell, tint);
        p.fillRect(charCell, tint);
      }
      if (differs) {
        p.fillRect(hexCell, differenceColor());
        p.fillRect(charCell, differenceColor());
      }
      if (isEdited) {
        // Both marks show on a byte that is edited and differs: the edit as a band at the foot.
        const qreal band = differs ? std::max(2, lineH_ / 5) : lineH_;
        p.fillRect(hexCell.adjusted(0, lineH_ - band, 0, 0), editedColor());
        p.fillRect(charCell.adjusted(0, lineH_ - band, 0, 0), editedColor());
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
      if (column_ == Column::Hex) {
        // The two digits blanked in place: std::string::replace here trips GCC 12's
        // -Wstringop-overflow at -O3, a false alarm (GCC bug 105651's family).
        const auto at = static_cast<std::size_t>(hc - c.hex);
        // hc - c.hex is where the cursor byte's digits sit in hexText, in characters; the blanked
        // digits are drawn again below in the highlighted text colour.
        for (std::size_t i = at; i < std::min(at + 2, hexText.size()); ++i) hexText[i] = ' ';
      } else
        charText[k] = ' ';
    }
    p.setPen(text);
    p.drawText(QPointF(xOf(c.hex), y + ascent_), QString::fromLatin1(hexText.data(), static_cast<qsizetype>(hexText.size())));
    p.drawText(QPointF(xOf(c.chars), y + ascent_), QString::fromLatin1(charText.data(), static_cast<qsizetype>(charText.size())));
    // The cursor's glyphs are drawn after the row strings, on top of the highlight fill the row
    // strings left blank.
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
  // One line is added to cover a partly visible line at the foot; lineCount caps it at the end of
  // the image.
  const int last = std::min(lineCount(), first + viewport()->height() / lineH_ + 1);
  painted_ = 0;
  // painted_ counts the lines drawn in this paint and is read by lastPaintedLines.
  for (int line = first; line < last; ++line, ++painted_) drawLine(p, line, (line - first) * lineH_);
}

void HexCanvas::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

std::optional<std::size_t> HexCanvas::offsetAt(QPointF at, Column* column) const {
  const int line = firstVisibleLine() + static_cast<int>(at.y()) / lineH_;
  const int col = qFloor((at.x() - kMargin + horizontalScrollBar()->value()) / charW_);
  // Integer division rounds toward zero, so a y just above the viewport would map to the first
  // visible line; it is refused explicitly.
  if (at.y() < 0 || line >= lineCount()) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(interleaved() ? line / 2 : line);
  // An odd interleaved line holds only side B. In side-by-side compare both sides are searched, A
  // first, because their columns do not overlap.
  std::vector<Side> sides{Side::A};
  if (interleaved() && line % 2) sides = {Side::B};
  else if (twoSides() && !interleaved()) sides.push_back(Side::B);
  for (Side side : sides) {
    const Columns c = columnsOf(side);
    for (std::size_t k = 0; k < kRow; ++k) {
      const int hc = hexColumn(model_, c.hex, k);
      const int cc = c.chars + static_cast<int>(k);
      // A hit is either of a byte's two hex digit columns or its character column. The spaces
      // between hex cells hit nothing.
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

// A click moves typing to the column it lands in. For a plain click the anchor is then placed on
// the cursor, so a drag extends from here, while anchor equal to cursor still means no selection.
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
  // Only a drag with the left button held extends the selection; other movements are ignored.
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (const auto off = offsetAt(event->position(), nullptr)) setCursor(static_cast<long long>(*off), true);
}

bool HexCanvas::event(QEvent* event) {
  // Tab goes between the hex and the text column, as in other hex editors, instead of to the
  // next control; Shift+Tab still leaves.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Qt moves focus on Tab before keyPressEvent is reached, so Tab is caught here. Only an
    // unmodified Tab is taken; Shift+Tab and Ctrl+Tab go on to the base class.
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      setColumn(column_ == Column::Hex ? Column::Text : Column::Hex);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

bool HexCanvas::type(const QKeyEvent* event) {
  // Returns false, so the key goes on, for shortcuts with modifiers, for keys that produce no text
  // or several characters, for a non-hex character in the hex column and for a control or
  // non-ASCII character in the text column.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString typed = event->text();
  if (typed.size() != 1) return false;
  const QChar ch = typed[0];
  const int digit = hexDigit(ch);
  if (column_ == Column::Hex ? digit < 0 : ch.unicode() < 0x20 || ch.unicode() >= 0x7F) return false;
  const std::size_t sizeA = model_.bytes().size();
  // A cursor past A's end (on bytes only B has while comparing) takes the key without changing
  // anything.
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
    // On the last byte the cursor cannot advance, but cursorMoved is still sent so listeners
    // refresh.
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
  // With an empty image no moving key applies, and the base class gets the key.
  if (len == 0) return QAbstractScrollArea::keyPressEvent(event);
  // A page is the number of rows in view, times kRow bytes; interleaved rows take two lines each,
  // so the count is halved.
  const long long page = static_cast<long long>(kRow) * (interleaved() ? visibleLines() / 2 : visibleLines());
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // With no cursor, movement starts from byte 0.
  long long to = std::max(0LL, cursor_);
  switch (event->key()) {
    case Qt::Key_Left: to -= 1; break;
    case Qt::Key_Right: to += 1; break;
    case Qt::Key_Up: to -= static_cast<long long>(kRow); break;
    case Qt::Key_Down: to += static_cast<long long>(kRow); break;
    case Qt::Key_PageUp: to -= page; break;
    case Qt::Key_PageDown: to += page; break;
    // Home goes to the start of the cursor's row and Ctrl+Home to byte 0. End goes to the row's
    // last column, and the final clamp pulls that back on a short last row.
    case Qt::Key_Home: to = event->modifiers() & Qt::ControlModifier ? 0 : to - to % static_cast<long long>(kRow); break;
    case Qt::Key_End: to = event->modifiers() & Qt::ControlModifier ? len - 1 : to - to % static_cast<long long>(kRow) + static_cast<long long>(kRow) - 1; break;
    default:
      if (!type(event)) QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  setCursor(std::clamp(to, 0LL, len - 1), extend);
}

}  // namespace quillet::app
