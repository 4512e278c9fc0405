// A Panel that records what the window would show: every log line, every control set
// applied, the gauge, the Start caption and the timer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "device/catalogue.h"
#include "device/gauge_model.h"
#include "device/panel.h"

namespace quillet::testing {

class RecordingPanel : public device::Panel {
 public:
  // The log as lines; text appended without a line end continues the last line.
  std::vector<std::string> log;
  std::vector<device::ControlSet> sets;
  device::GaugeModel gauge;
  std::vector<int> progressSeen;  // every value set, after clamping
  std::string caption = "Start Emulator";
  int family = device::kFamilyMicrowire;
  int model = 0;
  int debug = 0;
  bool timer1 = false;
  int saves = 0;
  int eventRuns = 0;
  std::string familyTextOverride;  // when non-empty, familyText() returns it

  void poruka(const std::string& line) override {
    std::lock_guard lock(m_);
    log.push_back(line);
    ++eventRuns;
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
  void processEvents() override { ++eventRuns; }

  void setProgress(int value) override {
    gauge.setProgress(value);
    progressSeen.push_back(gauge.progress());
  }
  int progress() override { return gauge.progress(); }
  void setMaxValue(int value) override { gauge.setMaxValue(value); }
  int maxValue() override { return gauge.maxValue(); }

  void applySet(device::ControlSet set) override { sets.push_back(set); }
  std::string startCaption() override { return caption; }
  void setStartCaption(const std::string& c) override { caption = c; }
  std::string familyText() override {
    if (!familyTextOverride.empty()) return familyTextOverride;
    return family >= 0 && family < 2 ? device::ee_family[static_cast<std::size_t>(family)] : "";
  }
  int familyIndex() override { return family; }
  int modelIndex() override { return model; }
  int debugLevel() override { return debug; }
  void setTimer1(bool on) override { timer1 = on; }
  void upisiReg() override { ++saves; }

  std::vector<std::string> logCopy() {
    std::lock_guard lock(m_);
    return log;
  }
  device::ControlSet lastSet() const { return sets.empty() ? device::ControlSet::Idle : sets.back(); }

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
