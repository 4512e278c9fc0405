// A Panel that keeps only the log, for benchmarks that drive operations without a window.
#pragma once

#include <string>
#include <vector>

#include "device/catalogue.h"
#include "device/gauge_model.h"
#include "device/panel.h"

namespace quillet::bench {

// A Panel whose log lines pile up in a public vector. Progress goes to a GaugeModel, the control
// set and caption are kept in fields, and the event, timer and register hooks do nothing.
class QuietPanel : public device::Panel {
 public:
  std::vector<std::string> log;
  device::GaugeModel gauge;
  device::ControlSet set = device::ControlSet::Idle;
  int family = device::kFamilyMicrowire;
  int model = 0;
  std::string caption = "Start Emulator";

  // Every log call appends to log. replaceLog leaves exactly one entry and clearLog empties it.
  void poruka(const std::string& line) override { log.push_back(line); }
  void clearLog() override { log.clear(); }
  void replaceLog(const std::string& text) override { log.assign(1, text); }
  void appendLogText(const std::string& text) override { log.push_back(text); }
  void traceLines(std::vector<std::string> lines) override { log.insert(log.end(), lines.begin(), lines.end()); }
  void processEvents() override {}
  void setProgress(int v) override { gauge.setProgress(v); }
  int progress() override { return gauge.progress(); }
  void setMaxValue(int v) override { gauge.setMaxValue(v); }
  int maxValue() override { return gauge.maxValue(); }
  void applySet(device::ControlSet s) override { set = s; }
  std::string startCaption() override { return caption; }
  void setStartCaption(const std::string& c) override { caption = c; }
  // family must stay a valid index into device::ee_family, because it is looked up with [] without
  // a range check.
  std::string familyText() override { return device::ee_family[static_cast<std::size_t>(family)]; }
  int familyIndex() override { return family; }
  int modelIndex() override { return model; }
  // This always reports debug level 0, whatever the caller sets.
  int debugLevel() override { return 0; }
  void setTimer1(bool) override {}
  void upisiReg() override {}
};

}  // namespace quillet::bench
