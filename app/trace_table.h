// The trace view's table: one row per decoded access, read from the log's store when shown.
// It holds at most kMaxRows rows, as the seq numbers they stand for, never the accesses: the
// last ones of the run while it follows it, or a stretch the user went to; with a filter the
// last kMaxRows matches.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "trace/access.h"

namespace quillet::app {

class TraceRecord;

struct TraceFilter {
  std::optional<trace::Instruction> instruction;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> addresses;  // first and last, included
  bool flaggedOnly = false;

  bool any() const { return instruction || addresses || flaggedOnly; }
  bool matches(const trace::Access& a, const trace::Geometry& g) const;
};

// "0x010": an address as wide as the model's field.
QString addressText(std::uint32_t address, const trace::Geometry& g);

class TraceTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 100000;
  // A new filter looks this far back for its matches.
  static constexpr std::uint64_t kScanWords = 20'000'000;
  enum Column { Seq, Raw, Instruction, Address, Bytes, Check, ColumnCount };

  explicit TraceTableModel(TraceRecord& record, QObject* parent = nullptr);
  ~TraceTableModel() override;

  void setFilter(const TraceFilter& filter);
  const TraceFilter& filter() const { return filter_; }
  // Whether the rows follow the run's end as words come.
  void setFollow(bool on);
  bool follow() const { return follow_; }
  // Shows the stretch of the run around word seq (without a filter); its row, or -1.
  int goTo(std::uint64_t seq);
  // Takes in what came since the last call.
  void refresh();
  // A new run, or the log lost its lines: starts over.
  void restart();

  std::uint64_t seqAt(int row) const;
  // What the rows are: "#0 - #99999 of 1234567 words", "the last 100000 of the matches".
  QString note() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const trace::Access* accessAt(std::uint64_t seq) const;
  void rescan();

  TraceRecord& r_;
  TraceFilter filter_;
  bool follow_ = true;
  // Without a filter: the words [begin_, end_).
  std::uint64_t begin_ = 0, end_ = 0;
  // With one: the matches shown, and those the record handed in since the last refresh.
  std::deque<std::uint64_t> rows_;
  std::deque<std::uint64_t> incoming_;
  bool moreBefore_ = false;    // matches were left out before the first row
  bool scanCut_ = false;       // the search stopped at kScanWords
  mutable std::vector<std::pair<std::uint64_t, std::vector<trace::Access>>> pages_;  // newest first
};

}  // namespace quillet::app
