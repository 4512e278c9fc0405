// A Reporter that records what the window would show: every log line, every control set
// applied, the gauge, the Start caption and the timer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "device/gauge_model.h"
#include "device/report.h"

namespace quillet::testing {

class RecordingReport : public device::Reporter {
 public:
  // The log as lines; text appended without a line end continues the last line.
  std::vector<std::string> log;
  std::vector<device::ControlSet> sets;
  device::GaugeModel gauge;
  std::vector<int> progressSeen;  // every value shown
  std::string caption = "Start Emulator";
  bool timer1 = false;

  void poruka(const std::string& line) override {
    std::lock_guard lock(m_);
    log.push_back(line);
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
  void traceLines(std::vector<std::string> lines) override {
    std::lock_guard lock(m_);
    for (auto& l : lines) log.push_back(std::move(l));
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
  void applySet(device::ControlSet set) override {
    std::lock_guard lock(m_);
    sets.push_back(set);
  }
  void setStartCaption(const std::string& c) override {
    std::lock_guard lock(m_);
    caption = c;
  }
  void setTimer1(bool on) override {
    std::lock_guard lock(m_);
    timer1 = on;
  }

  std::vector<std::string> logCopy() {
    std::lock_guard lock(m_);
    return log;
  }
  device::ControlSet lastSet() {
    std::lock_guard lock(m_);
    return sets.empty() ? device::ControlSet::Idle : sets.back();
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
