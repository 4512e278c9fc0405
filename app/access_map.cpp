/*
 * Shows a run's starting image on a hex canvas that cannot be typed into, and paints each byte's
 * cell by the trace counts of the address that holds it. AccessMap owns the HexModel and gives the
 * canvas two callbacks, tintAt and toolTipAt. Each maps a byte offset to an address through the
 * record's stats, then turns that address's counts into a colour or a line of text. A cursor move
 * on the canvas calls showAccesses, which walks the record's log back from the address's last
 * access to its first and fills the list under the splitter. restart reloads the model from the
 * record's geometry and before-image; refresh only repaints.
 */
#include "app/access_map.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/trace_record.h"
#include "app/trace_table.h"

namespace quillet::app {

// The kind bits are tested in a fixed order (write, erase, read), so a kind with several bits set
// takes the first that matches; a kind with none of them is grey.
QColor accessColor(std::uint8_t kind) {
  if (kind & kKindWrite) return QColor(210, 40, 40);
  if (kind & kKindErase) return QColor(240, 140, 0);
  if (kind & kKindRead) return QColor(40, 100, 230);
  return QColor(120, 120, 120);
}

QColor accessTint(const trace::AddressCounts& c) {
  if (!c.any()) return {};
  // An address that was both read and written is coloured as written; one that was read and erased
  // is coloured as erased.
  const std::uint8_t kind = c.writes ? kKindWrite : c.erases ? kKindErase : kKindRead;
  QColor color = accessColor(kind);
  // One access is already plain to see; a thousand are near full strength.
  const double strength = 60 + 20 * std::log2(static_cast<double>(c.total()));
  color.setAlpha(static_cast<int>(std::clamp(strength, 60.0, 240.0)));
  return color;
}

QString countsText(const trace::AddressCounts& c) {
  if (!c.any()) return QStringLiteral("not accessed");
  return QStringLiteral("reads %1, writes %2, erases %3, first #%4, last #%5")
      .arg(c.reads)
      .arg(c.writes)
      .arg(c.erases)
      .arg(static_cast<qulonglong>(c.first))
      .arg(static_cast<qulonglong>(c.last));
}

// The tooltip is handled only once toolTipOf is set. true is returned either way, so the base
// class shows no tooltip of its own; a point between cells hides any tooltip still showing.
bool AccessMapCanvas::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTipOf) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const auto off = byteAt(help->pos()))
      QToolTip::showText(help->globalPos(), toolTipOf(*off), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return HexCanvas::viewportEvent(event);
}

// Only moving keys reach HexCanvas, so its typing path never runs here. Every other key is ignored
// and passes on to the parent. Tab is caught earlier in HexCanvas::event, so it still switches
// columns.
void AccessMapCanvas::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: HexCanvas::keyPressEvent(event); return;
    default: event->ignore();  // the map shows the image; it is not edited here
  }
}

// The header declares model_ before canvas_, so the model already exists when the canvas
// constructor takes a reference to it.
AccessMap::AccessMap(const TraceRecord& record, QWidget* parent)
    : QWidget(parent), r_(record), canvas_(new AccessMapCanvas(model_, this)), title_(new QLabel(this)),
      list_(new QListWidget(this)) {
  canvas_->setObjectName(QStringLiteral("accessMapCanvas"));
  list_->setObjectName(QStringLiteral("accessList"));
  title_->setObjectName(QStringLiteral("accessListTitle"));
  list_->setFont(canvas_->font());
  list_->setUniformItemSizes(true);

  auto* legend = new QHBoxLayout;
  // Each swatch is filled with accessColor of its kind, so the legend shows exactly the colours
  // the cells are tinted with.
  const auto swatch = [this, legend](std::uint8_t kind, const QString& text) {
    auto* box = new QLabel(this);
    box->setFixedSize(14, 14);
    box->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(accessColor(kind).name()));
    legend->addWidget(box);
    legend->addWidget(new QLabel(text, this));
    legend->addSpacing(8);
  };
  swatch(kKindRead, QStringLiteral("read"));
  swatch(kKindWrite, QStringLiteral("written"));
  swatch(kKindErase, QStringLiteral("erased"));
  legend->addWidget(new QLabel(QStringLiteral("(stronger: more accesses; click a cell for its accesses)"), this));
  legend->addStretch();

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(canvas_);
  auto* below = new QWidget(split);
  auto* belowLayout = new QVBoxLayout(below);
  belowLayout->setContentsMargins(0, 0, 0, 0);
  belowLayout->addWidget(title_);
  belowLayout->addWidget(list_);
  split->addWidget(below);
  // The canvas gets three shares of the height and the access list one.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(legend);
  layout->addWidget(split);

  // Both callbacks read the record each time a cell is painted or hovered, so refresh alone is
  // enough to show new counts.
  canvas_->setTint([this](std::size_t off) { return tintAt(off); });
  canvas_->toolTipOf = [this](std::size_t off) { return toolTipAt(off); };
  // cursorMoved carries -1 when there is no cursor; that case lists nothing.
  connect(canvas_, &HexCanvas::cursorMoved, this, [this](long long off) {
    if (off >= 0) showAccesses(static_cast<std::size_t>(off));
  });
  restart();
}

void AccessMap::restart() {
  const trace::Geometry& g = r_.geometry();
  // The image starts as all 0xFF at the geometry's size, and the before-image is copied over its
  // start. A longer before-image is cut to g.size; a shorter one leaves the tail at 0xFF.
  std::vector<std::uint8_t> bytes(g.size, 0xFF);
  if (r_.before()) std::copy_n(r_.before()->begin(), std::min<std::size_t>(g.size, r_.before()->size()), bytes.begin());
  model_.setBytes(std::move(bytes));
  model_.setWordView(g.wordBits == 16);
  canvas_->modelChanged();
  // The list and the shown address belong to the previous run, so both are cleared.
  shownAddress_.reset();
  list_->clear();
  title_->setText(QStringLiteral("Click a cell to list its accesses."));
}

void AccessMap::refresh() { canvas_->viewport()->update(); }

QColor AccessMap::tintAt(std::size_t offset) const {
  // Before the record is traced, no cell is tinted.
  if (!r_.traced()) return {};
  // Bytes that map to the same address get the same counts, and so the same tint.
  return accessTint(r_.stats().at(r_.stats().addressOfByte(static_cast<std::uint32_t>(offset))));
}

QString AccessMap::toolTipAt(std::size_t offset) const {
  const trace::Geometry& g = r_.geometry();
  const std::uint32_t address = r_.stats().addressOfByte(static_cast<std::uint32_t>(offset));
  return QStringLiteral("%1: %2").arg(addressText(address, g), countsText(r_.stats().at(address)));
}

void AccessMap::showAccesses(std::size_t offset) {
  const trace::Geometry& g = r_.geometry();
  const std::uint32_t address = r_.stats().addressOfByte(static_cast<std::uint32_t>(offset));
  shownAddress_ = address;
  list_->clear();
  const trace::AddressCounts c = r_.stats().at(address);
  const QString name = addressText(address, g);
  if (!c.any()) {
    title_->setText(QStringLiteral("%1: not accessed").arg(name));
    return;
  }
  std::vector<QString> lines;
  std::uint64_t searched = 0;
  bool more = false;
  // The scan runs newest first, from c.last back towards c.first, and looks at no more than
  // kSearchWords words. The callback returns true to go on and false to stop, so the first kListed
  // matches kept are the newest ones.
  r_.scanBack(c.last, c.first, kSearchWords, [&](const trace::Access& a) {
    ++searched;
    // An access of zero bytes is skipped before the range below is computed, because firstByte +
    // byteCount - 1 would otherwise come before firstByte.
    if (a.byteCount == 0) return true;
    // Byte span to address span, for example with 2 bytes per address, firstByte 6 and byteCount
    // 4: bytes 6..9 give addresses 3..4.
    const std::uint32_t first = a.firstByte / g.bytesPerAddress();
    const std::uint32_t last = (a.firstByte + a.byteCount - 1) / g.bytesPerAddress();
    if (address < first || address > last) return true;
    // A match found after kListed are already kept only records that more exist, and the scan
    // stops there.
    if (lines.size() == kListed) {
      more = true;
      return false;
    }
    lines.push_back(QString::fromStdString(trace::decodedLine(a, g)));
    return true;
  });
  // Lines were gathered newest first; adding them in reverse puts the oldest at the top, and
  // scrollToBottom then shows the newest.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) list_->addItem(*it);
  QString title = QStringLiteral("%1: %2 accesses (%3)").arg(name).arg(static_cast<qulonglong>(c.total())).arg(countsText(c));
  // The note appears whenever the list holds fewer entries than the counts. That can be the
  // kListed cap, older words no longer in the log, or the search limit.
  if (more || lines.size() < c.total())
    title += QStringLiteral("; listed: the last %1 still in the log").arg(lines.size());
  // searched counts every word the callback saw, matching or not, so reaching kSearchWords means
  // the scan stopped at its limit.
  if (searched >= kSearchWords) title += QStringLiteral(" (searched the last %1 words)").arg(static_cast<qulonglong>(kSearchWords));
  title_->setText(title);
  if (!lines.empty()) list_->scrollToBottom();
}

// Returns the texts of the list's rows, top to bottom, as showAccesses left them.
QStringList AccessMap::listed() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

QString AccessMap::listTitle() const { return title_->text(); }

}  // namespace quillet::app
