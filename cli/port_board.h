// stderr while several ports run at once: each port's progress line, redrawn in place on a
// terminal, and the status lines above them as ports end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/report.h"

namespace quillet::cli {

// What one port's operation reports: only the gauge, for the progress line, read by the
// drawing thread. The status line comes from the job's outcome; the log and the trace have
// no place among several ports.
class PortFace final : public device::Reporter {
 public:
  void logLine(const device::LogLine&) override {}
  void traceWords(std::vector<std::uint16_t>) override {}
  void setMaxValue(int value) override;
  void setProgress(int value) override { progress_ = value; }

  // "connecting", or the progress line of the step running.
  std::string progressText() const;

 private:
  std::atomic<int> max_{0};
  std::atomic<int> progress_{0};
  std::atomic<std::chrono::steady_clock::rep> started_{0};
};

// One port's line on the board.
struct BoardRow {
  explicit BoardRow(std::string n) : name(std::move(n)) {}
  std::string name;
  PortFace face;
  std::atomic<bool> done{false};  // its line is no longer drawn
};

class Board {
 public:
  Board(std::vector<const BoardRow*> rows, bool quiet, bool live)
      : rows_(std::move(rows)), quiet_(quiet), live_(live) {}

  // A line above the progress lines (an error's even when quiet).
  void status(const std::string& line, bool isError);
  void redraw();
  // The progress lines gone for good.
  void finish();

 private:
  void erase();
  void draw();

  std::vector<const BoardRow*> rows_;
  std::mutex m_;
  bool quiet_;
  bool live_;
  int drawn_ = 0;
};

}  // namespace quillet::cli
