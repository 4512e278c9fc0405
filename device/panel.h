// What an operation needs of the window. The window implements it with widgets (and takes
// care of reaching its own thread); tests implement it with a recorder.
#pragma once

#include <string>
#include <vector>

#include "device/controls.h"

namespace quillet::device {

class Panel {
 public:
  virtual ~Panel() = default;

  // --- the log (Memo1) ---
  // Appends one line (an empty text gives an empty line), then lets pending events run.
  virtual void poruka(const std::string& line) = 0;
  virtual void clearLog() = 0;
  // Replaces the whole log with text (line ends in text start new lines).
  virtual void replaceLog(const std::string& text) = 0;
  // Appends text at the very end of the log, continuing its last line.
  virtual void appendLogText(const std::string& text) = 0;
  // Called by a reader thread: appends whole lines in order. Must not block on the window.
  virtual void traceLines(std::vector<std::string> lines) = 0;
  // Lets pending window events run.
  virtual void processEvents() = 0;

  // --- the gauge (Gauge1) ---
  virtual void setProgress(int value) = 0;
  virtual int progress() = 0;
  virtual void setMaxValue(int value) = 0;
  virtual int maxValue() = 0;

  // --- controls ---
  virtual void applySet(ControlSet set) = 0;
  virtual std::string startCaption() = 0;
  virtual void setStartCaption(const std::string& caption) = 0;
  virtual std::string familyText() = 0;
  virtual int familyIndex() = 0;
  virtual int modelIndex() = 0;
  virtual int debugLevel() = 0;  // item index of rgDebug
  virtual void setTimer1(bool on) = 0;

  // --- settings ---
  virtual void upisiReg() = 0;

  // The three set routines, in terms of the above.
  void enableDefault() { applySet(ControlSet::Idle); }
  void DisableAll() { applySet(ControlSet::Busy); }
  void EnableAfterClick(Button clicked) {
    if (auto set = afterClickSet(clicked, familyText(), startCaption())) applySet(*set);
  }
};

}  // namespace quillet::device
