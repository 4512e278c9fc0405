/*
 * Shows a growing log, held in a logstore store, as read-only text that can be scrolled and
 * selected. Text arrives as lines, as a continuation of the last line, or as 16-bit trace words.
 * It is stored as UTF-8, and only the lines in view are fetched and drawn on each paint. The
 * vertical scroll bar counts lines; the horizontal one counts pixels up to the widest line seen. A
 * selection is an anchor and a cursor, each a line and a UTF-16 column. Saving writes a snapshot
 * on a worker thread that reports back through a queued call, and the destructor cancels and joins
 * it.
 */
#include "app/log_view.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardPaths>

namespace quillet::app {

namespace {

// Space between the frame and the text, as a text document leaves it.
constexpr int kMargin = 4;

// The same breaks addPieces splits on: LF, a lone CR, and Unicode's line and paragraph separators.
bool isBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Message boxes take the title of the top-level window.
QString messageTitle(const QWidget* w) { return w->window()->windowTitle(); }

}  // namespace

// Only spillFolder is set, to the platform's writable cache folder in the file system's encoding;
// the other options keep the store's defaults.
logstore::StoreOptions LogView::defaultOptions() {
  logstore::StoreOptions o;
  o.spillFolder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).toStdString();
  return o;
}

LogView::LogView(QWidget* parent, logstore::StoreOptions options)
    : QAbstractScrollArea(parent), store_(std::move(options)) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);

  copyAction_ = new QAction(QStringLiteral("&Copy"), this);
  copyAction_->setShortcut(QKeySequence::Copy);
  copyAction_->setShortcutContext(Qt::WidgetShortcut);  // the keys reach keyPressEvent
  connect(copyAction_, &QAction::triggered, this, &LogView::copy);
  selectAllAction_ = new QAction(QStringLiteral("Select &All"), this);
  selectAllAction_->setShortcut(QKeySequence::SelectAll);
  selectAllAction_->setShortcutContext(Qt::WidgetShortcut);
  connect(selectAllAction_, &QAction::triggered, this, &LogView::selectAll);
  saveAction_ = new QAction(QStringLiteral("&Save Log..."), this);
  saveAction_->setObjectName(QStringLiteral("actionSaveLog"));
  saveAction_->setShortcut(QKeySequence::Save);
  // Unlike Copy and Select All, Save reacts anywhere in the window, and addAction registers it
  // with this widget so its shortcut is live.
  saveAction_->setShortcutContext(Qt::WindowShortcut);
  connect(saveAction_, &QAction::triggered, this, &LogView::saveLog);
  addAction(saveAction_);

  // paintEvent reads the scroll values directly, so any scroll only needs a repaint of the
  // viewport.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  // Metrics come first because updateScrollBars divides by lineHeight_ through visibleLines.
  updateMetrics();
  updateScrollBars();
}

// The save thread captures this, so it is cancelled and joined before the members go.
LogView::~LogView() { stopSave(); }

// ---- the lines ------------------------------------------------------------------------------

void LogView::appendLines(const QString& text) {
  // Read before adding, since new lines raise the maximum and the view would then look scrolled
  // up.
  const bool wasAtEnd = atEnd();
  addPieces(text, false);
  linesAdded(wasAtEnd);
}

void LogView::appendWords(const std::vector<std::uint16_t>& words) {
  if (words.empty()) return;
  const bool wasAtEnd = atEnd();
  for (const std::uint16_t w : words) store_.appendWord(w);
  // Trace lines share one width: none is measured.
  widest_ = std::max(widest_, traceWidth_);
  linesAdded(wasAtEnd);
}

void LogView::appendText(const QString& text) {
  // Empty text is a no-op here, whereas appendLines with empty text still adds one empty line.
  if (text.isEmpty()) return;
  const bool wasAtEnd = atEnd();
  addPieces(text, true);
  linesAdded(wasAtEnd);
}

// Collapses the selection to the start and resets widest_, so the horizontal range shrinks again;
// listeners learn of the reset through linesReset.
void LogView::clear() {
  store_.clear();
  anchor_ = cursor_ = Pos{};
  widest_ = 0;
  updateScrollBars();
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  Q_EMIT linesReset();
}

void LogView::replace(const QString& text) {
  // A sniffer capture is shown again whole twice a second as it grows: the place the user
  // scrolled to and a selection still inside the new text stay.
  const bool wasAtEnd = atEnd();
  const int top = verticalScrollBar()->value();
  const int left = horizontalScrollBar()->value();
  const Pos anchor = anchor_;
  const Pos cursor = cursor_;
  store_.clear();
  Q_EMIT linesReset();
  widest_ = 0;
  if (!text.isEmpty()) addPieces(text, false);
  // The bars get the new ranges before the old values are set back, so those values are clamped
  // into them.
  updateScrollBars();
  const auto inside = [&](Pos p) { return p.line < store_.size() && p.column <= lineText(p.line).size(); };
  // An old selection survives only if it was non-empty and both ends still lie within existing
  // lines and columns; otherwise the cursor goes to the start.
  if (anchor != cursor && inside(anchor) && inside(cursor)) {
    anchor_ = anchor;
    cursor_ = cursor;
  } else {
    anchor_ = cursor_ = Pos{};
  }
  if (wasAtEnd && !hasSelection()) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
    // Following the end also parks the cursor at the start of the last line, as linesAdded does.
    if (store_.size() > 0) anchor_ = cursor_ = Pos{store_.size() - 1, 0};
  } else {
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
  }
  viewport()->update();
}

// Splits text into lines and stores them; with continueLast, the first piece extends the last
// stored line instead. Example: "a\r\nb\rc" gives "a", "b" and "c", and "a\n" gives "a" and an
// empty line, because the piece after the last break is always added.
void LogView::addPieces(const QString& text, bool continueLast) {
  // The same line breaks a text document takes: "\r\n" is one.
  qsizetype start = 0;
  bool first = true;
  const auto piece = [&](qsizetype end) {
    const QString line = text.mid(start, end - start);
    if (first && continueLast) {
      store_.appendToLast(line.toUtf8().toStdString());
      // The joined line is measured whole, not just the piece that was added.
      widest_ = std::max(widest_, lineWidth(lineText(store_.size() - 1)));
    } else {
      addLine(line);
    }
    first = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isBreak(text[i])) continue;
    piece(i);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  piece(text.size());
}

// The store keeps UTF-8 bytes, while the width is taken from the QString in the widget's font.
void LogView::addLine(const QString& line) {
  const QByteArray utf8 = line.toUtf8();
  store_.append(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  widest_ = std::max(widest_, lineWidth(line));
}

// Shared tail of the append methods; the caller must read wasAtEnd before the store grew.
void LogView::linesAdded(bool wasAtEnd) {
  updateScrollBars();
  // Follow the newest line only while the user has neither scrolled up nor selected.
  if (wasAtEnd && !hasSelection() && store_.size() > 0) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The cursor follows too, so arrow keys start from the newest line.
    anchor_ = cursor_ = Pos{store_.size() - 1, 0};
  }
  viewport()->update();
}

QStringList LogView::lines() const {
  QStringList out;
  // The reserve is capped at INT_MAX, while the store counts lines in 64 bits.
  out.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(store_.size(), INT_MAX)));
  store_.forEach(0, store_.size(), [&](std::uint64_t, std::string_view t) {
    out << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
  });
  return out;
}

// Columns throughout are UTF-16 indexes into this decoded text, not byte offsets.
QString LogView::lineText(std::uint64_t line) const {
  const std::string t = store_.line(line);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

int LogView::lineWidth(const QString& text) const { return fontMetrics().horizontalAdvance(text); }

// ---- geometry ---------------------------------------------------------------------------------

void LogView::updateMetrics() {
  const QFontMetricsF f(font());
  // Rounded up and kept at 1 or more, so visibleLines and posAt never divide by zero.
  lineHeight_ = std::max(1, static_cast<int>(std::ceil(f.lineSpacing())));
  ascent_ = static_cast<int>(std::lround(f.ascent()));
  // The widest "HH:HHHH" this font can draw.
  const QFontMetrics m(font());
  const auto widest = [&](const char* chars) {
    int w = 0;
    for (const char* c = chars; *c; ++c) w = std::max(w, m.horizontalAdvance(QLatin1Char(*c)));
    return w;
  };
  // Seven positions, each taking the widest glyph among the characters allowed there, so every
  // trace line fits within traceWidth_ without being measured.
  traceWidth_ = m.horizontalAdvance(QLatin1Char('0')) + 2 * widest("0123") + m.horizontalAdvance(QLatin1Char(':')) +
                3 * widest("0123456789ABCDEF");
}

// Whole rows that fit inside the margins, at least one. Example: a height of 208 with lineHeight_
// 20 gives (208 - 8) / 20 = 10.
int LogView::visibleLines() const { return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_); }

std::uint64_t LogView::firstVisibleLine() const { return static_cast<std::uint64_t>(verticalScrollBar()->value()); }

// Also true when there are no lines, since value and maximum are then both 0.
bool LogView::atEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void LogView::updateScrollBars() {
  const std::uint64_t n = store_.size();
  const int shown = visibleLines();
  // Example: 100 lines with 10 shown give a range of 0 to 90; the value is the top line.
  const std::uint64_t range = n > static_cast<std::uint64_t>(shown) ? n - static_cast<std::uint64_t>(shown) : 0;
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, static_cast<int>(std::min<std::uint64_t>(range, INT_MAX)));
  v->setPageStep(shown);
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  // In pixels: how far the widest line plus margins reaches past the viewport width. widest_ only
  // grows until clear or replace.
  h->setRange(0, std::max(0, widest_ + 2 * kMargin - viewport()->width()));
  h->setPageStep(viewport()->width());
  h->setSingleStep(20);
}

void LogView::scrollToLine(std::uint64_t line) {
  // Clamped to int here; setValue then clamps the value into the bar's range.
  verticalScrollBar()->setValue(static_cast<int>(std::min<std::uint64_t>(line, INT_MAX)));
}

LogView::Pos LogView::posAt(const QPoint& point) const {
  const std::uint64_t n = store_.size();
  if (n == 0) return {};
  // A point above the top margin maps to the line just above the view, so an upward drag reaches
  // it; rows below the last line clamp to the last line.
  const int row = (point.y() - kMargin) < 0 ? -1 : (point.y() - kMargin) / lineHeight_;
  const std::uint64_t top = firstVisibleLine();
  std::uint64_t line = 0;
  if (row >= 0) line = std::min<std::uint64_t>(top + static_cast<std::uint64_t>(row), n - 1);
  else line = top > 0 ? top - 1 : 0;
  const QString text = lineText(line);
  const int x = point.x() - kMargin + horizontalScrollBar()->value();
  // The character boundary nearest to x; advances grow with the prefix, so halve the range.
  const QFontMetrics m = fontMetrics();
  int lo = 0;
  int hi = static_cast<int>(text.size());
  while (lo < hi) {
    // Takes the upper middle so that lo = mid always makes progress; lo ends as the longest prefix
    // whose advance is at most x.
    const int mid = (lo + hi + 1) / 2;
    if (m.horizontalAdvance(text, mid) <= x) lo = mid;
    else hi = mid - 1;
  }
  // Rounds to the nearer boundary. With 10-pixel characters, x = 24 stays at column 2 and x = 26
  // moves to 3.
  if (lo < text.size()) {
    const int left = m.horizontalAdvance(text, lo);
    const int right = m.horizontalAdvance(text, lo + 1);
    if (x - left > right - x) ++lo;
  }
  return {line, lo};
}

// The inverse of posAt, giving the vertical middle of the row; the row may be negative or below
// the view.
QPoint LogView::pointOf(Pos p) const {
  const auto row = static_cast<std::int64_t>(p.line) - static_cast<std::int64_t>(firstVisibleLine());
  const int x = kMargin - horizontalScrollBar()->value() + fontMetrics().horizontalAdvance(lineText(p.line), p.column);
  return {x, kMargin + static_cast<int>(row) * lineHeight_ + lineHeight_ / 2};
}

void LogView::ensureVisible(Pos p) {
  const std::uint64_t top = firstVisibleLine();
  const auto shown = static_cast<std::uint64_t>(visibleLines());
  if (p.line < top) scrollToLine(p.line);
  else if (p.line >= top + shown) scrollToLine(p.line - shown + 1);
  const int x = fontMetrics().horizontalAdvance(lineText(p.line), p.column);
  QScrollBar* h = horizontalScrollBar();
  const int inner = viewport()->width() - 2 * kMargin;
  // x is measured from the line start, so it is compared with the scroll value directly, over the
  // inner width.
  if (x < h->value()) h->setValue(x);
  else if (x > h->value() + inner) h->setValue(x - inner);
}

// ---- drawing ----------------------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  const std::uint64_t top = firstVisibleLine();
  const int x0 = kMargin - horizontalScrollBar()->value();
  // std::min and std::max order the two ends, so a selection dragged upward is drawn the same way.
  const Pos s = std::min(anchor_, cursor_);
  const Pos e = std::max(anchor_, cursor_);
  const bool selection = hasSelection();
  const QFontMetrics m = fontMetrics();
  const int spaceWidth = m.horizontalAdvance(QLatin1Char(' '));
  p.setPen(pal.color(QPalette::Text));
  // One line more than fits is drawn, so a partly shown bottom row is not left blank; forEach
  // takes a first line and a count.
  store_.forEach(top, static_cast<std::uint64_t>(visibleLines()) + 1, [&](std::uint64_t i, std::string_view t) {
    const QString text = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    const int y = kMargin + static_cast<int>(i - top) * lineHeight_;
    p.drawText(x0, y + ascent_, text);
    if (!selection || i < s.line || i > e.line) return;
    const int c1 = i == s.line ? s.column : 0;
    const int c2 = i == e.line ? e.column : static_cast<int>(text.size());
    const int left = x0 + m.horizontalAdvance(text, c1);
    // A selected line end shows as a space's width of highlight.
    const int right = x0 + m.horizontalAdvance(text, c2) + (i < e.line ? spaceWidth : 0);
    const QRect band(left, y, right - left, lineHeight_);
    p.fillRect(band, pal.color(QPalette::Highlight));
    // The text is drawn again in the highlighted colour, clipped to the band, over the normal
    // drawing.
    p.save();
    p.setClipRect(band);
    p.setPen(pal.color(QPalette::HighlightedText));
    p.drawText(x0, y + ascent_, text);
    p.restore();
  });
}

void LogView::resizeEvent(QResizeEvent* event) {
  // Read before the base class and updateScrollBars change the range, so a view at the end stays
  // there after a resize.
  const bool wasAtEnd = atEnd();
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  if (wasAtEnd && !hasSelection()) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // A new font changes the line height and the trace width, so rows and ranges are redone.
  if (event->type() == QEvent::FontChange) {
    updateMetrics();
    updateScrollBars();
    viewport()->update();
  }
}

// ---- selection --------------------------------------------------------------------------------

void LogView::setSelection(Pos anchor, Pos cursor) {
  anchor_ = anchor;
  cursor_ = cursor;
  viewport()->update();
}

void LogView::selectAll() {
  if (store_.size() == 0) return;
  const std::uint64_t last = store_.size() - 1;
  // The end is the last line's length, so its last character is included.
  setSelection({0, 0}, {last, static_cast<int>(lineText(last).size())});
}

// Joins the selected part of each line with '\n'.
QString LogView::selectedText() const {
  if (!hasSelection()) return {};
  const Pos s = std::min(anchor_, cursor_);
  const Pos e = std::max(anchor_, cursor_);
  QString out;
  store_.forEach(s.line, e.line - s.line + 1, [&](std::uint64_t i, std::string_view t) {
    QString text = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    // Truncating before removing keeps e.column an index into the whole line: "abcdef" from 1 to 4
    // becomes "abcd", then "bcd".
    if (i == e.line) text.truncate(e.column);
    if (i == s.line) text.remove(0, s.column);
    if (i > s.line) out += u'\n';
    out += text;
  });
  return out;
}

void LogView::copy() {
  if (!hasSelection()) return;
  const Pos s = std::min(anchor_, cursor_);
  const Pos e = std::max(anchor_, cursor_);
  const std::uint64_t lines = e.line - s.line + 1;
  // The textBytes of the lines touched, plus one for each '\n' joining them, checked against
  // copyLimit_ before any text is built.
  const std::uint64_t size = store_.textBytes(s.line, lines) + (lines - 1);
  if (size > copyLimit_) {
    QMessageBox::information(this, messageTitle(this),
                             QStringLiteral("The selection holds %1 MB of text, more than the clipboard takes "
                                            "(%2 MB).\nUse File > Save Log... (Ctrl+S) to write the log to a file.")
                                 .arg(static_cast<double>(size) / (1 << 20), 0, 'f', 1)
                                 .arg(static_cast<double>(copyLimit_) / (1 << 20), 0, 'f', 0));
    return;
  }
  QApplication::clipboard()->setText(selectedText());
}

void LogView::moveCursor(Pos to, bool select) {
  cursor_ = to;
  // Without Shift the anchor moves too, leaving an empty selection at the new place.
  if (!select) anchor_ = to;
  ensureVisible(to);
  viewport()->update();
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const Pos at = posAt(event->position().toPoint());
  cursor_ = at;
  // Shift-click keeps the anchor, which extends the existing selection.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
  dragging_ = true;
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint at = event->position().toPoint();
  cursor_ = posAt(at);
  // Dragging past the top or bottom edge scrolls on.
  if (at.y() < 0 || at.y() >= viewport()->height()) ensureVisible(cursor_);
  viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  // Only where the platform has a selection clipboard; over copyLimit_ it is skipped without a
  // message.
  if (hasSelection() && clipboard->supportsSelection()) {
    const Pos s = std::min(anchor_, cursor_);
    const Pos e = std::max(anchor_, cursor_);
    if (store_.textBytes(s.line, e.line - s.line + 1) <= copyLimit_) clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || store_.size() == 0) return;
  // The word under the pointer.
  const Pos at = posAt(event->position().toPoint());
  const QString text = lineText(at.line);
  // Letters, digits and '_' form a word; on any other character the selection is empty at that
  // point.
  const auto inWord = [&](int i) { return i >= 0 && i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'_'); };
  int from = at.column;
  int to = at.column;
  while (inWord(from - 1)) --from;
  while (inWord(to)) ++to;
  setSelection({at.line, from}, {at.line, to});
  // Kept off, so a move before the release leaves the word selected.
  dragging_ = false;
}

void LogView::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Insert copies as well, beside the platform's Copy keys.
  if (event == QKeySequence::Copy || (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
    copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return;
  }
  const std::uint64_t n = store_.size();
  // With no lines, movement keys go to the base class.
  if (n == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const bool select = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const auto lengthOf = [&](std::uint64_t line) { return static_cast<int>(lineText(line).size()); };
  Pos to = cursor_;
  // Clamped in case the cursor lies past the last line.
  to.line = std::min(to.line, n - 1);
  const auto page = static_cast<std::uint64_t>(visibleLines());
  switch (event->key()) {
    case Qt::Key_Left:
      // Left at column 0 moves to the end of the previous line, and Right at a line's end moves to
      // the start of the next line.
      if (to.column > 0) --to.column;
      else if (to.line > 0) to = {to.line - 1, lengthOf(to.line - 1)};
      break;
    case Qt::Key_Right:
      if (to.column < lengthOf(to.line)) ++to.column;
      else if (to.line + 1 < n) to = {to.line + 1, 0};
      break;
    case Qt::Key_Up:
      if (to.line > 0) --to.line;
      // The column is kept where the new line is long enough, and cut to the line's length
      // otherwise.
      to.column = std::min(to.column, lengthOf(to.line));
      break;
    case Qt::Key_Down:
      if (to.line + 1 < n) ++to.line;
      to.column = std::min(to.column, lengthOf(to.line));
      break;
    case Qt::Key_PageUp:
      to.line = to.line > page ? to.line - page : 0;
      to.column = std::min(to.column, lengthOf(to.line));
      break;
    case Qt::Key_PageDown:
      to.line = std::min(to.line + page, n - 1);
      to.column = std::min(to.column, lengthOf(to.line));
      break;
    case Qt::Key_Home:
      to = ctrl ? Pos{0, 0} : Pos{to.line, 0};
      break;
    case Qt::Key_End:
      if (ctrl) to.line = n - 1;
      to.column = lengthOf(to.line);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  moveCursor(to, select);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Enabled states are set each time the menu opens, from the current selection and line count.
  copyAction_->setEnabled(hasSelection());
  selectAllAction_->setEnabled(store_.size() > 0);
  menu.addAction(copyAction_);
  menu.addAction(selectAllAction_);
  menu.addSeparator();
  menu.addAction(saveAction_);
  menu.exec(event->globalPos());
}

// ---- saving -----------------------------------------------------------------------------------

void LogView::saveLog() {
  if (saving()) return;
  // One dialog is kept, so the folder and name chosen last are offered again; while a save runs,
  // the method returns before this point.
  if (!saveDialog_) {
    saveDialog_ = new QFileDialog(this, QStringLiteral("Save Log"));
    saveDialog_->setObjectName(QStringLiteral("SaveLogDialog"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setNameFilters({QStringLiteral("*.txt"), QStringLiteral("*.*")});
    saveDialog_->setDefaultSuffix(QStringLiteral("txt"));
    saveDialog_->setSizeGripEnabled(true);
    saveDialog_->selectFile(QStringLiteral("log.txt"));
  }
  const int result = saveDialog_->exec();
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // the name box's completer
  if (result != QDialog::Accepted) return;
  const QStringList files = saveDialog_->selectedFiles();
  if (files.isEmpty()) return;
  // The chosen path is kept for the next time the dialog opens.
  saveDialog_->selectFile(files.first());
  saveTo(files.first());
}

void LogView::saveTo(const QString& path) {
  if (saving()) return;
  // The lines there now; the log goes on growing while they are written.
  auto snapshot = std::make_shared<const logstore::Snapshot>(store_.snapshot());
  // The flag is cleared before the thread starts, and Save stays disabled until finishSave, so
  // only one save runs at a time.
  cancelSave_ = false;
  saveAction_->setEnabled(false);
  const std::string file = QFile::encodeName(path).toStdString();
  // The shared snapshot stays alive inside the thread. An exception from save becomes the error
  // text, and an empty error means success.
  saver_ = std::thread([this, snapshot, file, path] {
    QString error;
    try {
      snapshot->save(file, &cancelSave_);
    } catch (const std::exception& e) {
      error = QString::fromLocal8Bit(e.what());
    }
    // Queued onto this object's thread, so finishSave and its message box run on the GUI thread.
    QMetaObject::invokeMethod(this, [this, path, error] { finishSave(path, error); }, Qt::QueuedConnection);
  });
}

void LogView::finishSave(const QString& path, const QString& error) {
  // The worker posts this call as its last step, so the join only waits for it to return.
  if (saver_.joinable()) saver_.join();
  saveAction_->setEnabled(true);
  if (!error.isEmpty()) QMessageBox::critical(this, messageTitle(this), QStringLiteral("The log was not saved.\n") + error);
  // Emitted on success and failure alike; an empty error means the file was written.
  Q_EMIT savedLog(path, error);
}

// Sets the flag that the snapshot's save is given, then waits for the thread to end.
void LogView::stopSave() {
  cancelSave_ = true;
  if (saver_.joinable()) saver_.join();
}

}  // namespace quillet::app
