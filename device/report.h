// What an operation shows while it runs: the log, the gauge, the control sets, the Start
// caption and the sniffer's display timer. Output only: an operation gets its inputs as
// arguments and never waits on a face, so a face must take every call without blocking
// (the window queues them to its thread, in order; the command line prints them).
#pragma once

#include <string>
#include <vector>

#include "device/controls.h"

namespace quillet::device {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // --- the log (Memo1) ---
  // Appends one line (an empty text gives an empty line).
  virtual void poruka(const std::string& line) = 0;
  virtual void clearLog() = 0;
  // Replaces the whole log with text (line ends in text start new lines).
  virtual void replaceLog(const std::string& text) = 0;
  // Appends text at the very end of the log, continuing its last line.
  virtual void appendLogText(const std::string& text) = 0;
  // From a reader thread: whole trace lines, in order.
  virtual void traceLines(std::vector<std::string> lines) = 0;

  // --- the gauge (Gauge1) ---
  virtual void setMaxValue(int value) = 0;
  virtual void setProgress(int value) = 0;

  // --- controls ---
  virtual void applySet(ControlSet set) = 0;
  virtual void setStartCaption(const std::string& caption) = 0;
  // The sniffer's 500 ms display tick (Timer1) on or off.
  virtual void setTimer1(bool on) = 0;
};

}  // namespace quillet::device
