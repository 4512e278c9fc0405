// The command line's side of what an operation reports: log lines become status lines on
// stderr (errors with their meaning), trace words go to the chosen output as lines, the gauge
// becomes a progress bar on a terminal. Nothing here blocks on anything but the terminal.
// What an operation found comes back as its result, not through here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "device/gauge_model.h"
#include "device/report.h"

namespace quillet::cli {

class TerminalFace final : public device::Reporter {
 public:
  struct Options {
    bool quiet = false;        // only errors
    bool progressBar = false;  // stderr is a terminal and not quiet
  };
  // Trace lines and other data for the user: written whole lines at a time.
  using DataSink = std::function<void(const std::string& text)>;

  TerminalFace(Options options, DataSink data);

  // Shows the gauge as a progress bar in bytes (transfers only, not the connect's tries).
  void showBytes(bool on);
  // Keeps the operation's own log lines off the terminal (errors still show).
  void hideLines(bool on) { hidden_ = on; }
  // Keeps every later log line of the operation off the terminal, errors too: after the user
  // ended it at once, its failure is no news. Safe from any thread.
  void muteOperation() { muted_ = true; }
  // Trace words go to words (lost ones are told to gap) instead of out as the log's lines.
  // Set before the run starts.
  void handTraceTo(std::function<void(std::vector<std::uint16_t>)> words, std::function<void()> gap) {
    traceHandler_ = std::move(words);
    gapHandler_ = std::move(gap);
  }
  // A status line of the command itself.
  void say(const std::string& line);
  // An error line of the command itself: shown even when quiet.
  void sayError(const std::string& line);
  // After a transfer that ended well: its bytes, seconds and rate in one line (not when quiet).
  void sayTransferSummary();

  // --- device::Reporter ---
  void logLine(const device::LogLine& line) override;
  void traceWords(std::vector<std::uint16_t> words) override;
  void traceGap() override;
  void setMaxValue(int value) override;
  void setProgress(int value) override;

 private:
  void drawBar(bool force);
  void clearBar();
  void status(const std::string& line);

  Options options_;
  DataSink data_;
  std::function<void(std::vector<std::uint16_t>)> traceHandler_;
  std::function<void()> gapHandler_;
  std::mutex outMutex_;  // trace lines come from the reader thread
  bool hidden_ = false;
  std::atomic<bool> muted_{false};

  device::GaugeModel gauge_;
  bool bytes_ = false;
  bool byteMax_ = false;  // the gauge's maximum was set for the transfer
  int drawn_ = -1;        // progress the bar shows
  bool barShown_ = false;
  std::chrono::steady_clock::time_point barStart_{};
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point lastStep_{};  // when the gauge last moved
};

}  // namespace quillet::cli
