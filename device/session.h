// What every operation works on: the connection, the face it reports to, and the state that
// lasts between clicks (the gauge's numbers and whether an emulation or capture runs), with the
// two endings the operations share (Disconnect, and the numbered failure).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "device/gauge_model.h"
#include "device/report.h"
#include "link/connection.h"

namespace quillet::device {

// The user's choices an operation needs, taken when it starts.
struct Selection {
  int family = 0;      // item index of cbFamily (ee_family)
  int model = 0;       // item index of cbModel within the family
  int debugLevel = 0;  // item index of rgDebug: 0 off, 1 on
};

// What the Start button does next. The caption shows it ("Start ..." when Stopped).
enum class RunState { Stopped, Running };

// The Start caption for a family in a state.
std::string startCaption(int family, RunState state);
// The family's text as cbFamily shows it ("" for no item).
std::string familyText(int family);

class Session {
 public:
  Session(link::Connection& conn, Reporter& report) : conn(conn), report(report) {}

  // Closes the port, logs "Disconnected.", applies Idle, logs an empty line.
  void bDisconnectClick();
  // "Error: N", Disconnect, an empty line: the ending of a failed operation.
  void failOperation(int n);

  // The three set routines.
  void enableDefault() { report.applySet(ControlSet::Idle); }
  void DisableAll() { report.applySet(ControlSet::Busy); }
  void EnableAfterClick(Button clicked, int family);

  // The gauge as the operations see it. The sniffer's display tick sets it from the window's
  // thread while a stop runs on another, so it is kept under a lock; every change goes to the
  // face in the order it was made.
  void setProgress(int value);
  void setMaxValue(int value);
  int progress() const;
  int maxValue() const;

  RunState runState() const;
  // Sets the state and shows the family's caption for it.
  void setRunState(RunState state, int family);
  // The family changed (the window refilled its models): the Start button starts again.
  void resetRunState();

  link::Connection& conn;
  Reporter& report;

 private:
  mutable std::mutex m_;
  GaugeModel gauge_;
  RunState run_ = RunState::Stopped;
};

std::string errorLine(int n);

// Connect SPY (bInfo) / Connect Programmer (bInfoProg) with the family selected (which
// decides the SPY set). Returns 0, or the error number logged. Does nothing (and returns 0)
// without a port name; the window saves its settings before.
int bInfoClick(Session& s, Button clicked, const std::string& portName, const std::string& baudText,
               int family);

// Hexadecimal text to an unsigned 32-bit number, modulo 2^32. Throws std::invalid_argument
// "Invalid hex character X" for a character that is not a hex digit.
std::uint32_t hexToInt(std::string_view text);

}  // namespace quillet::device
