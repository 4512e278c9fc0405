/*
 * Serves the trace to a Qt table view in two modes. Unfiltered, rows are a window [begin_, end_)
 * of at most kMaxRows word numbers that slides forward when following; filtered, rows_ lists
 * matching word numbers, first found by scanning back from the newest word, then extended by the
 * record's tap into incoming_ and appended on refresh. Either way each row's access is decoded
 * only when asked for, from a few cached pages.
 */
#include "app/trace_table.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QStringList>

#include "app/trace_record.h"

namespace quillet::app {

namespace {

// Pages kept decoded, most recently fetched first; a fifth fetch drops the oldest.
constexpr std::size_t kCachedPages = 4;

}  // namespace

bool TraceFilter::matches(const trace::Access& a, const trace::Geometry& g) const {
  if (instruction && a.instruction != *instruction) return false;
  if (flaggedOnly && a.checks == 0) return false;
  if (addresses) {
    if (a.byteCount == 0) return false;
    const std::uint32_t first = a.firstByte / g.bytesPerAddress();
    // The byte range becomes an address range and is kept if it overlaps the inclusive filter
    // range at all: with 2 bytes per address, bytes 5 to 8 cover addresses 2 to 4.
    const std::uint32_t last = (a.firstByte + a.byteCount - 1) / g.bytesPerAddress();
    if (last < addresses->first || first > addresses->second) return false;
  }
  return true;
}

QString addressText(std::uint32_t address, const trace::Geometry& g) {
  // Enough hex digits for addrBits, capped at 14 bits and at least one: 8 bits give 2 digits, 9
  // give 3.
  const int digits = std::max(1, (std::min<int>(g.addrBits, 14) + 3) / 4);
  return QStringLiteral("0x") + QString::number(address, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

TraceTableModel::TraceTableModel(TraceRecord& record, QObject* parent) : QAbstractTableModel(parent), r_(record) {}

// The tap captures this, so it is cleared before the model goes.
TraceTableModel::~TraceTableModel() { r_.setTap({}); }

int TraceTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(filter_.any() ? rows_.size() : end_ - begin_);
}

int TraceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

std::uint64_t TraceTableModel::seqAt(int row) const {
  return filter_.any() ? rows_[static_cast<std::size_t>(row)] : begin_ + static_cast<std::uint64_t>(row);
}

const trace::Access* TraceTableModel::accessAt(std::uint64_t seq) const {
  const std::uint64_t page = seq / TraceRecord::kPageWords;
  const std::uint64_t at = seq % TraceRecord::kPageWords;
  auto it = std::find_if(pages_.begin(), pages_.end(), [page](const auto& p) { return p.first == page; });
  // The run's last page grows: read it again once a row past what it held is asked for.
  if (it != pages_.end() && at >= it->second.size()) {
    pages_.erase(it);
    it = pages_.end();
  }
  if (it == pages_.end()) {
    pages_.insert(pages_.begin(), {page, r_.page(page)});
    if (pages_.size() > kCachedPages) pages_.pop_back();
    it = pages_.begin();
  }
  return at < it->second.size() ? &it->second[at] : nullptr;
}

QVariant TraceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const std::uint64_t seq = seqAt(index.row());
  const trace::Access* a = accessAt(seq);
  if (role == Qt::DisplayRole) {
    if (index.column() == Seq) return QString::number(static_cast<qulonglong>(seq));
    // Without an access the number still shows, and the raw column says why the rest is blank.
    if (!a) return index.column() == Raw ? QStringLiteral("(no longer in the log)") : QVariant();
    const trace::Geometry& g = r_.geometry();
    switch (index.column()) {
      case Raw: return QString::fromStdString(trace::rawText(a->word));
      case Instruction: return QString::fromLatin1(trace::instructionName(a->instruction));
      case Address: return addressText(a->address, g);
      case Bytes: return QString::fromStdString(trace::rangeText(*a));
      case Check: return QString::fromStdString(trace::checkNames(a->checks));
      default: return {};
    }
  }
  // Tooltip and background are given only for flagged accesses.
  if (!a || a->checks == 0) return {};
  if (role == Qt::ToolTipRole) {
    QStringList sentences;
    for (const trace::Check c : trace::kAllChecks)
      if (a->checks & c) sentences << QString::fromLatin1(trace::checkSentence(c));
    return sentences.join(QLatin1Char('\n'));
  }
  if (role == Qt::BackgroundRole) return QBrush(QColor(255, 236, 179));
  return {};
}

QVariant TraceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"#", "Word", "Instruction", "Address", "Bytes", "Check"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

QString TraceTableModel::note() const {
  const auto n = [](std::uint64_t v) { return QString::number(static_cast<qulonglong>(v)); };
  const std::uint64_t words = r_.words();
  if (!r_.started()) return QStringLiteral("No emulation run yet.");
  if (!r_.traced()) return QStringLiteral("This run is not traced (Debug OFF).");
  if (words > 0 && r_.firstListed() >= words)
    return QStringLiteral("The log was cleared since: the %1 words are counted but can no longer be listed.").arg(n(words));
  if (!filter_.any()) {
    if (end_ == begin_) return QStringLiteral("%1 words.").arg(n(words));
    return QStringLiteral("#%1 - #%2 of %3 words").arg(n(begin_), n(end_ - 1), n(words));
  }
  QString text = QStringLiteral("%1 matches").arg(rows_.size());
  if (moreBefore_) text = QStringLiteral("showing the last %1 matches").arg(rows_.size());
  if (scanCut_) text += QStringLiteral(" (searched the last %1 words)").arg(n(kScanWords));
  return text;
}

void TraceTableModel::setFollow(bool on) {
  follow_ = on;
  if (on) refresh();
}

void TraceTableModel::restart() {
  beginResetModel();
  pages_.clear();
  rows_.clear();
  incoming_.clear();
  begin_ = end_ = r_.firstListed();
  moreBefore_ = scanCut_ = false;
  endResetModel();
  // rescan installs the tap only under a filter; unfiltered, refresh removes it.
  if (filter_.any()) rescan();
  refresh();
}

void TraceTableModel::setFilter(const TraceFilter& filter) {
  filter_ = filter;
  restart();
}

// The last kMaxRows matches, searched backwards from the newest word; those that come later
// arrive through the record's tap.
void TraceTableModel::rescan() {
  std::vector<std::uint64_t> found;
  std::uint64_t read = 0;
  const std::uint64_t words = r_.words();
  const trace::Geometry& g = r_.geometry();
  if (words > 0)
    r_.scanBack(words - 1, 0, kScanWords, [&](const trace::Access& a) {
      ++read;
      if (!filter_.matches(a, g)) return true;
      if (found.size() == kMaxRows) {
        moreBefore_ = true;
        return false;
      }
      found.push_back(a.seq);
      return true;
    });
  // The cut is reported only if the limit was hit and more listed words lay beyond it.
  scanCut_ = read >= kScanWords && words - r_.firstListed() > kScanWords;
  beginResetModel();
  // found is newest first; rows_ keeps ascending word numbers, which goTo's binary search needs.
  rows_.assign(found.rbegin(), found.rend());
  endResetModel();
  r_.setTap([this](const trace::Access& a) {
    if (!filter_.matches(a, r_.geometry())) return;
    incoming_.push_back(a.seq);
    // Between refreshes incoming_ keeps at most kMaxRows, dropping the oldest.
    if (incoming_.size() > kMaxRows) {
      incoming_.pop_front();
      moreBefore_ = true;
    }
  });
}

void TraceTableModel::refresh() {
  if (filter_.any()) {
    if (incoming_.empty()) return;
    // Rows to remove so rows_ plus incoming_ fit kMaxRows, at most all of rows_: if kMaxRows were
    // 1000, with 900 rows and 300 incoming the first 200 go.
    const std::size_t drop = std::min(rows_.size(), rows_.size() + incoming_.size() > kMaxRows
                                                        ? rows_.size() + incoming_.size() - kMaxRows
                                                        : std::size_t{0});
    if (drop > 0) {
      beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
      rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
      moreBefore_ = true;
      endRemoveRows();
    }
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(incoming_.size()) - 1);
    rows_.insert(rows_.end(), incoming_.begin(), incoming_.end());
    incoming_.clear();
    endInsertRows();
    return;
  }
  r_.setTap({});
  const std::uint64_t words = r_.words(), first = r_.firstListed();
  // Following shows up to the newest word; otherwise the window keeps its start and reaches at
  // most kMaxRows past it.
  std::uint64_t end = follow_ ? words : std::min(words, begin_ + kMaxRows);
  std::uint64_t begin = std::max(begin_, first);
  if (end > begin + kMaxRows) begin = end - kMaxRows;
  // A window that no longer overlaps the shown rows, or would start earlier, is reset whole;
  // otherwise rows leave at the top and arrive at the bottom, so the view keeps its place.
  if (begin >= end_ || begin < begin_) {
    beginResetModel();
    begin_ = begin;
    end_ = std::max(begin, end);
    endResetModel();
    return;
  }
  if (begin > begin_) {
    beginRemoveRows({}, 0, static_cast<int>(begin - begin_) - 1);
    begin_ = begin;
    endRemoveRows();
  }
  if (end > end_) {
    const int at = static_cast<int>(end_ - begin_);
    beginInsertRows({}, at, at + static_cast<int>(end - end_) - 1);
    end_ = end;
    endInsertRows();
  }
}

int TraceTableModel::goTo(std::uint64_t seq) {
  if (filter_.any()) {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), seq);
    // Filtered, the first match at or after seq is returned, or -1 past the last.
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
  }
  if (!r_.listed(seq)) return -1;
  follow_ = false;
  if (seq < begin_ || seq >= end_) {
    beginResetModel();
    // Unfiltered, a word outside the window recentres it with seq about kMaxRows/2 rows down,
    // clamped to what is listed; following was turned off so refresh does not move it away.
    begin_ = std::max(r_.firstListed(), seq > kMaxRows / 2 ? seq - kMaxRows / 2 : 0);
    end_ = std::min(r_.words(), begin_ + kMaxRows);
    endResetModel();
  }
  return static_cast<int>(seq - begin_);
}

}  // namespace quillet::app
