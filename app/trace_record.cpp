/*
 * Keeps a run's derived state: a live decoder fed word by word, its stats, a fixed-size plot grid,
 * and segments mapping word numbers to store lines. Besides decoding, add saves per page the
 * decoder's write-enable state and the words that followed a gap, which is all page needs to
 * decode any page again from the store; scanBack walks those pages newest first.
 */
#include "app/trace_record.h"

#include <algorithm>

#include "logstore/line_store.h"

namespace quillet::app {

std::uint8_t kindOf(const trace::Access& a) {
  switch (a.instruction) {
    case trace::Instruction::Read: return kKindRead;
    case trace::Instruction::Write:
    case trace::Instruction::Wral: return kKindWrite;
    case trace::Instruction::Erase:
    case trace::Instruction::Eral: return kKindErase;
    default: return kKindOther;
  }
}

// ---- the plot's grid --------------------------------------------------------------------

void PlotGrid::reset(std::uint32_t addresses) {
  addresses_ = addresses;
  span_ = 1;
  used_ = 0;
  cells_.assign(std::size_t{kColumns} * addresses_, 0);
  whole_.assign(kColumns, 0);
}

std::uint32_t PlotGrid::columnOf(std::uint64_t seq) {
  // A loop because one seq can be far ahead: with span 1, seq 1500 needs two merges, reaching span
  // 4 and column 375.
  while (seq / span_ >= kColumns) {
    // Twice the words per column: column c takes what 2c and 2c + 1 held.
    for (std::uint32_t c = 0; c < kColumns / 2; ++c) {
      // Column c is written after 2c and 2c + 1 are read, and c never exceeds 2c, so no column is
      // overwritten before it is read.
      for (std::uint32_t a = 0; a < addresses_; ++a)
        cells_[std::size_t{c} * addresses_ + a] = static_cast<std::uint8_t>(
            cells_[std::size_t{2 * c} * addresses_ + a] | cells_[std::size_t{2 * c + 1} * addresses_ + a]);
      whole_[c] = static_cast<std::uint8_t>(whole_[2 * c] | whole_[2 * c + 1]);
    }
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(std::size_t{kColumns / 2} * addresses_), cells_.end(), 0);
    std::fill(whole_.begin() + kColumns / 2, whole_.end(), 0);
    span_ *= 2;
  }
  const auto column = static_cast<std::uint32_t>(seq / span_);
  used_ = std::max(used_, column + 1);
  return column;
}

void PlotGrid::add(const trace::Access& a, std::uint32_t address) {
  const std::uint32_t column = columnOf(a.seq);
  if (address < addresses_) cells_[std::size_t{column} * addresses_ + address] |= kindOf(a);
}

void PlotGrid::addWhole(const trace::Access& a) { whole_[columnOf(a.seq)] |= kindOf(a); }

// ---- the record ------------------------------------------------------------------------

TraceRecord::TraceRecord(const logstore::LineStore& store) : store_(store) {}

void TraceRecord::start(trace::Geometry g, bool traced, std::optional<std::vector<std::uint8_t>> before) {
  started_ = true;
  traced_ = traced;
  ++run_;
  decoder_ = trace::Decoder(g);
  stats_ = trace::Stats(g);
  plot_.reset(g.addresses());
  writesEnabledAt_.clear();
  segments_.clear();
  lostBefore_.clear();
  clearedBefore_ = 0;
  before_ = std::move(before);
  changes_.reset();
  ++changesNumber_;
}

void TraceRecord::add(const std::vector<std::uint16_t>& words, std::uint64_t firstLine,
                      const std::vector<std::size_t>& gaps) {
  if (!started_) return;
  const std::uint64_t first = decoder_.count();
  if (!words.empty()) {
    Segment* last = segments_.empty() ? nullptr : &segments_.back();
    // Words extend the last segment only if both their numbers and their store lines follow on; a
    // log line between them starts a new segment.
    if (last && last->seq + last->count == first && last->line + last->count == firstLine)
      last->count += words.size();
    else
      segments_.push_back({first, firstLine, words.size()});
  }
  const trace::Geometry& g = stats_.geometry();
  auto gap = gaps.begin();
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Each gap at or before i calls lost(), so the decoder flags the next word with kWordsLost.
    for (; gap != gaps.end() && *gap <= i; ++gap) decoder_.lost();
    // page() restarts a decoder at each page's first word and needs the write-enable state the
    // live one had there.
    if (decoder_.count() % kPageWords == 0) writesEnabledAt_.push_back(decoder_.writesEnabled() ? 1 : 0);
    const trace::Access a = decoder_.next(words[i]);
    if ((a.checks & trace::kWordsLost) && lostBefore_.size() < kMaxLostMarks) lostBefore_.push_back(a.seq);
    stats_.add(a);
    if (a.instruction == trace::Instruction::Eral || a.instruction == trace::Instruction::Wral)
      plot_.addWhole(a);
    else if (a.byteCount != 0)
      plot_.add(a, a.firstByte / g.bytesPerAddress());
    if (tap_) tap_(a);
  }
  // A gap after the last word: the decoder marks the next add's first word.
  if (gap != gaps.end()) decoder_.lost();
}

void TraceRecord::logCleared() {
  segments_.clear();
  clearedBefore_ = decoder_.count();
}

void TraceRecord::downloaded(std::vector<std::uint8_t> after) {
  if (!started_ || !traced_ || !before_) return;
  changes_ = trace::whatChanged(*before_, after, stats_);
  ++changesNumber_;
}

std::uint64_t TraceRecord::firstListed() const {
  // With no segments the listed range is empty: firstListed equals words().
  return segments_.empty() ? decoder_.count() : std::max(clearedBefore_, segments_.front().seq);
}

void TraceRecord::forEachWord(std::uint64_t first, std::uint64_t count,
                              const std::function<void(std::uint64_t, std::uint16_t)>& fn) const {
  const std::uint64_t end = first + count;
  for (const Segment& s : segments_) {
    const std::uint64_t from = std::max(first, s.seq), to = std::min(end, s.seq + s.count);
    if (from >= to) continue;
    std::uint64_t seq = from;
    // A line giving no trace word still advances seq, so page() sees the skip and drops what
    // follows.
    store_.forEach(s.line + (from - s.seq), to - from, [&](std::uint64_t, std::string_view text) {
      if (const auto w = logstore::traceWordOf(text)) fn(seq, *w);
      ++seq;
    });
  }
}

std::vector<trace::Access> TraceRecord::page(std::uint64_t index) const {
  std::vector<trace::Access> out;
  const std::uint64_t first = index * kPageWords;
  // A page starting before firstListed is refused whole, even if its tail is still listed.
  if (index >= writesEnabledAt_.size() || first < firstListed()) return out;
  trace::Decoder d(stats_.geometry());
  d.resumeAt(first, writesEnabledAt_[index] != 0);
  out.reserve(kPageWords);
  std::uint64_t expected = first;
  // lostBefore_ is ascending, so one lower_bound and a forward walk replay the live lost() calls
  // at the same words.
  auto lost = std::lower_bound(lostBefore_.begin(), lostBefore_.end(), first);
  forEachWord(first, kPageWords, [&](std::uint64_t seq, std::uint16_t w) {
    // A word the store could not give back leaves the rest of the page unread, rather than
    // numbering what follows wrongly.
    if (seq != expected) return;
    if (lost != lostBefore_.end() && *lost == seq) {
      d.lost();
      ++lost;
    }
    out.push_back(d.next(w));
    ++expected;
  });
  return out;
}

void TraceRecord::scanBack(std::uint64_t seq, std::uint64_t stop, std::uint64_t limit,
                           const std::function<bool(const trace::Access&)>& fn) const {
  if (words() == 0) return;
  seq = std::min(seq, words() - 1);
  stop = std::max(stop, firstListed());
  if (seq < stop) return;
  std::uint64_t read = 0;
  // p runs from seq's page down to stop's page; testing before decrementing lets the unsigned loop
  // reach page 0.
  for (std::uint64_t p = seq / kPageWords + 1; p-- > stop / kPageWords;) {
    const std::vector<trace::Access> accesses = page(p);
    for (auto it = accesses.rbegin(); it != accesses.rend(); ++it) {
      if (it->seq > seq) continue;
      // Accesses past seq on its page are skipped uncounted; limit caps those passed to fn.
      if (it->seq < stop || read++ >= limit) return;
      if (!fn(*it)) return;
    }
  }
}

}  // namespace quillet::app
