// A Reporter that records what the window would show: every log line as the log shows it,
// the failures as values, the gauge and whether the capture is shown as it grows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/gauge_model.h"
#include "device/report.h"
#include "text/trace_word.h"

namespace quillet::testing {

class RecordingReport : public device::Reporter {
 public:
  // The log as lines; text appended without a line end continues the last line.
  std::vector<std::string> log;
  std::vector<device::Error> failures;  // every failure line's error, in order
  device::GaugeModel gauge;
  std::vector<int> progressSeen;  // every value shown
  bool captureShown = false;

  void logLine(const device::LogLine& line) override {
    std::lock_guard lock(m_);
    log.push_back(device::logText(line));
    if (line.error) failures.push_back(*line.error);
  }
  void clearLog() override {
    std::lock_guard lock(m_);
    log.clear();
  }
  void replaceLog(const std::string& text) override {
    std::lock_guard lock(m_);
    log.clear();
    if (!text.empty()) appendLocked(text);
  }
  void appendLogText(const std::string& text) override {
    std::lock_guard lock(m_);
    appendLocked(text);
  }
  void traceWords(std::vector<std::uint16_t> words) override {
    std::lock_guard lock(m_);
    for (std::uint16_t w : words) log.push_back(traceWordText(w));
  }
  void capturing(bool on) override {
    std::lock_guard lock(m_);
    captureShown = on;
  }
  void setProgress(int value) override {
    std::lock_guard lock(m_);
    gauge.setProgress(value);
    progressSeen.push_back(gauge.progress());
  }
  void setMaxValue(int value) override {
    std::lock_guard lock(m_);
    gauge.setMaxValue(value);
  }

  std::vector<std::string> logCopy() {
    std::lock_guard lock(m_);
    return log;
  }

 private:
  void appendLocked(const std::string& text) {
    // Like a text area: the text continues the last line, and each line end starts a new one.
    if (log.empty()) log.emplace_back();
    for (char c : text) {
      if (c == '\n') log.emplace_back();
      else log.back() += c;
    }
  }
  std::mutex m_;
};

}  // namespace quillet::testing
