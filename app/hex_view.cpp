// The hex view and its drawn canvas. The canvas paints the rows in view straight from the
// model, one cell at a time, so the cost of a paint does not grow with the image.
#include "app/hex_view.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "files/bin_file.h"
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

}  // namespace

// ---------------------------------------------------------------- HexCanvas

HexCanvas::HexCanvas(const image::HexModel& model, QWidget* parent) : QAbstractScrollArea(parent), model_(model) {
  setObjectName(QStringLiteral("hexCanvas"));
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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

void HexCanvas::setCursor(long long offset) {
  if (offset >= static_cast<long long>(model_.length())) offset = static_cast<long long>(model_.length()) - 1;
  cursor_ = offset;
  if (cursor_ >= 0) ensureVisible(static_cast<std::size_t>(cursor_));
  viewport()->update();
  Q_EMIT cursorMoved(cursor_);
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

  // Each side's bytes and characters go out as two strings; the differing bytes get their
  // background first, and the cursor's byte is left out and drawn in the highlight colours.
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
      if (!isCursor && !model_.differs(off)) continue;
      const int hc = hexColumn(model_, c.hex, k), cc = c.chars + static_cast<int>(k);
      const QColor bg = isCursor ? pal.color(QPalette::Highlight) : differenceColor();
      p.fillRect(QRectF(xOf(hc), y, 2 * charW_, lineH_), bg);
      p.fillRect(QRectF(xOf(cc), y, charW_, lineH_), bg);
      if (isCursor) {
        cursorK = static_cast<int>(k);
        hexText.replace(static_cast<std::size_t>(hc - c.hex), 2, "  ");
        charText[k] = ' ';
      }
    }
    p.setPen(text);
    p.drawText(QPointF(xOf(c.hex), y + ascent_), QString::fromLatin1(hexText.data(), static_cast<qsizetype>(hexText.size())));
    p.drawText(QPointF(xOf(c.chars), y + ascent_), QString::fromLatin1(charText.data(), static_cast<qsizetype>(charText.size())));
    if (cursorK >= 0) {
      const std::size_t off = start + static_cast<std::size_t>(cursorK);
      p.setPen(pal.color(QPalette::HighlightedText));
      p.drawText(QPointF(xOf(hexColumn(model_, c.hex, static_cast<std::size_t>(cursorK))), y + ascent_),
                 QString::fromStdString(model_.byteText(side, off)));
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

void HexCanvas::mousePressEvent(QMouseEvent* event) {
  const int line = firstVisibleLine() + static_cast<int>(event->position().y()) / lineH_;
  const int col = qFloor((event->position().x() - kMargin + horizontalScrollBar()->value()) / charW_);
  if (line >= lineCount()) return;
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
        if (off < model_.length()) setCursor(static_cast<long long>(off));
        return;
      }
    }
  }
}

void HexCanvas::keyPressEvent(QKeyEvent* event) {
  const long long len = static_cast<long long>(model_.length());
  if (len == 0) return QAbstractScrollArea::keyPressEvent(event);
  const long long page = static_cast<long long>(kRow) * (interleaved() ? visibleLines() / 2 : visibleLines());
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
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  setCursor(std::clamp(to, 0LL, len - 1));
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
  v->resize(760, 560);
  v->show();
  return v;
}

static std::vector<std::uint8_t> readImage(const QString& path) {
  std::vector<std::uint8_t> bytes(kViewLimit, 0xFF);
  bytes.resize(image::readImageFile(path.toStdString(), bytes.data(), bytes.size()));
  return bytes;
}

HexView* HexView::openFile(const QString& path, bool words, QWidget* parent) {
  return open(readImage(path), QFileInfo(path).fileName(), words, parent);
}

HexView* HexView::compare(std::vector<std::uint8_t> a, const QString& titleA, std::vector<std::uint8_t> b,
                          const QString& titleB, QWidget* parent) {
  HexView* v = open(std::move(a), titleA, false, parent);
  v->compareWith(std::move(b), titleB);
  return v;
}

void HexView::buildLayout() {
  auto* top = new QVBoxLayout(this);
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
  bar->addWidget(bCompareFile);
  bar->addWidget(bEndCompare);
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
  lStatus = new QLabel(this);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  for (QWidget* w : std::initializer_list<QWidget*>{eGoTo, bGoTo, eFind, cbFindAs, bFind, lStatus}) seek->addWidget(w);
  seek->setStretchFactor(lStatus, 1);
  top->addLayout(seek);

  canvas_ = new HexCanvas(model_, this);
  top->addWidget(canvas_, 1);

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
}

void HexView::refresh() {
  const bool cmp = model_.comparing();
  const auto sizeOf = [](const std::vector<std::uint8_t>& b) {
    return QStringLiteral("%1 bytes").arg(static_cast<qulonglong>(b.size()));
  };
  if (cmp) {
    lTitles->setText(QStringLiteral("A: %1 (%2)    B: %3 (%4)")
                         .arg(titleA_, sizeOf(model_.bytes(Side::A)), titleB_, sizeOf(model_.bytes(Side::B))));
    setWindowTitle(QStringLiteral("Hex View: %1 / %2").arg(titleA_, titleB_));
    const std::size_t n = model_.differenceCount();
    lDiffCount->setText(n == 0   ? QStringLiteral("No differences")
                        : n == 1 ? QStringLiteral("1 difference")
                                 : QStringLiteral("%1 differences").arg(static_cast<qulonglong>(n)));
  } else {
    lTitles->setText(QStringLiteral("%1 (%2)").arg(titleA_, sizeOf(model_.bytes(Side::A))));
    setWindowTitle(QStringLiteral("Hex View: %1").arg(titleA_));
    lDiffCount->clear();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{cbArrangement, bPrevDiff, bNextDiff, bEndCompare})
    w->setEnabled(cmp);
  cbByteOrder->setEnabled(model_.wordView());
  canvas_->modelChanged();
}

void HexView::setImage(std::vector<std::uint8_t> bytes, const QString& title) {
  titleA_ = title;
  model_.setBytes(std::move(bytes));
  lStatus->clear();
  refresh();
}

void HexView::compareWith(std::vector<std::uint8_t> bytes, const QString& title) {
  titleB_ = title;
  model_.compareWith(std::move(bytes));
  lStatus->clear();
  refresh();
  if (width() < 1150) resize(1150, height());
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

}  // namespace quillet::app
