// What the window keeps of one emulation run's trace, whether or not the trace view is open:
// the words decoded as they come, counts per address, the plot's grid and where each word sits
// in the log. Nothing here grows with the run but a byte per page of words and the bounded
// list of words that followed a gap: the words themselves stay in the log's store (which keeps
// no gaps), and a row of the trace view is decoded from there when it is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "trace/access.h"
#include "trace/stats.h"

namespace quillet::logstore {
class LineStore;
}

namespace quillet::app {

// Instructions as the plot keeps them: one bit each kind of access.
enum AccessKind : std::uint8_t { kKindRead = 1, kKindWrite = 2, kKindErase = 4, kKindOther = 8 };
std::uint8_t kindOf(const trace::Access& a);

// Address against sequence number, in a fixed number of columns: when the run outgrows
// them, neighbouring columns merge and each covers twice as many words.
class PlotGrid {
 public:
  static constexpr std::uint32_t kColumns = 512;

  void reset(std::uint32_t addresses);
  void add(const trace::Access& a, std::uint32_t address);
  void addWhole(const trace::Access& a);  // ERAL, WRAL: every address

  std::uint32_t addresses() const { return addresses_; }
  std::uint64_t wordsPerColumn() const { return span_; }
  // Kinds seen at an address in a column (AccessKind bits), and over the whole memory.
  std::uint8_t at(std::uint32_t column, std::uint32_t address) const {
    return cells_[std::size_t{column} * addresses_ + address];
  }
  std::uint8_t whole(std::uint32_t column) const { return whole_[column]; }
  // Columns holding words so far.
  std::uint32_t usedColumns() const { return used_; }

 private:
  std::uint32_t columnOf(std::uint64_t seq);

  std::uint32_t addresses_ = 0;
  std::uint64_t span_ = 1;
  std::uint32_t used_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint8_t> whole_;
};

class TraceRecord {
 public:
  static constexpr std::uint32_t kPageWords = 4096;
  // Words that followed a gap kept for the table, at most: a device sending garbage could
  // cause one every few words. Those past the cap are still counted in the stats, but their
  // rows no longer show the check.
  static constexpr std::size_t kMaxLostMarks = 100'000;

  explicit TraceRecord(const logstore::LineStore& store);

  // A run starts: traced or not, with the model's geometry and the emulator's image as the
  // window knows it (the last upload or download), if it does.
  void start(trace::Geometry g, bool traced, std::optional<std::vector<std::uint8_t>> before);
  // Words as the log got them, the first at line firstLine of the store, and where words were
  // lost among them: i for a gap before words[i], words.size() for one before the next add's
  // first word (words may then be empty).
  void add(const std::vector<std::uint16_t>& words, std::uint64_t firstLine, const std::vector<std::size_t>& gaps = {});
  // The log lost its lines (a new connect, a sniffer's capture): the words stay counted but
  // can no longer be listed.
  void logCleared();
  // The emulator's image read back after the run: what changed against before.
  void downloaded(std::vector<std::uint8_t> after);

  bool started() const { return started_; }
  bool traced() const { return traced_; }
  // Changes each time start() runs.
  std::uint64_t runNumber() const { return run_; }
  const trace::Geometry& geometry() const { return stats_.geometry(); }
  const trace::Stats& stats() const { return stats_; }
  const PlotGrid& plot() const { return plot_; }
  std::uint64_t words() const { return decoder_.count(); }
  const std::optional<std::vector<std::uint8_t>>& before() const { return before_; }
  // After a download that followed this run.
  const std::optional<trace::ChangeReport>& changes() const { return changes_; }
  // Changes with each download that gave a report.
  std::uint64_t changesNumber() const { return changesNumber_; }

  // The words still in the log: [firstListed(), words()).
  std::uint64_t firstListed() const;
  bool listed(std::uint64_t seq) const { return seq >= firstListed() && seq < words(); }
  // The page of words (kPageWords each) decoded as the live decoder read them; fewer at the
  // end of the run, none for a page no longer in the log.
  std::vector<trace::Access> page(std::uint64_t index) const;
  // fn on each listed access from seq down to stop (both included), newest first, until it
  // returns false; at most limit words are read.
  void scanBack(std::uint64_t seq, std::uint64_t stop, std::uint64_t limit,
                const std::function<bool(const trace::Access&)>& fn) const;

  // Called with each access as it is added (for a view's filter).
  void setTap(std::function<void(const trace::Access&)> tap) { tap_ = std::move(tap); }

 private:
  struct Segment {
    std::uint64_t seq;   // first word
    std::uint64_t line;  // its line in the store
    std::uint64_t count;
  };
  std::optional<std::uint16_t> wordAt(std::uint64_t seq) const;
  // fn(seq, word) for the listed words of [first, first + count).
  void forEachWord(std::uint64_t first, std::uint64_t count,
                   const std::function<void(std::uint64_t, std::uint16_t)>& fn) const;

  const logstore::LineStore& store_;
  bool started_ = false;
  bool traced_ = false;
  std::uint64_t run_ = 0;
  trace::Decoder decoder_{trace::Geometry{}};
  trace::Stats stats_{trace::Geometry{}};
  PlotGrid plot_;
  std::vector<std::uint8_t> writesEnabledAt_;  // per page: the state its first word met
  std::vector<Segment> segments_;              // a few: the log's own lines break the runs of words
  std::vector<std::uint64_t> lostBefore_;      // words that followed a gap, ascending, capped
  std::uint64_t clearedBefore_ = 0;            // words before this were in a cleared log
  std::optional<std::vector<std::uint8_t>> before_;
  std::optional<trace::ChangeReport> changes_;
  std::uint64_t changesNumber_ = 0;
  std::function<void(const trace::Access&)> tap_;
};

}  // namespace quillet::app
