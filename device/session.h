// What every operation works on: the connection, the face it reports to, and the state that
// lasts between clicks (the gauge's numbers, whether an emulation or capture runs, the device
// connected), with the two endings the operations share (Disconnect, and the failure).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "device/error.h"
#include "device/gauge_model.h"
#include "device/report.h"
#include "link/connection.h"

namespace quillet::device {

// The user's choices an operation needs, taken when it starts.
struct Selection {
  int family = 0;      // index in ee_family
  int model = 0;       // index of the model within the family
  bool trace = false;  // the emulation sends its trace words (the run's level byte 1, else 0)
};

// Whether an emulation or capture runs: what the next Start does.
enum class RunState { Stopped, Running };

// Which connect button: SPY (emulator and sniffer, the full version only) or Programmer.
enum class ConnectAs { Spy, Programmer };

enum class DeviceKind { Full, Lite };

// What Connect learned of the device.
struct DeviceInfo {
  std::string version;  // the version reply as sent
  DeviceKind kind = DeviceKind::Full;
  std::uint64_t serial = 0;
  std::uint32_t signature = 0;
};

class Session {
 public:
  Session(link::Connection& conn, Reporter& report) : conn(conn), report(report) {}

  // Closes the port, logs "Disconnected." and an empty line.
  void disconnect();
  // "Error: N", Disconnect, an empty line: the ending of a failed operation. Returns e, as
  // PortGone when the port went away (see failure).
  Error failOperation(Error e);
  // The error a failed step ends with: e, or PortGone (with e's number) when the port is gone.
  Error failure(Error e) const;

  // The gauge as the operations see it. A display tick may set it from the window's thread
  // while a stop runs on another, so it is kept under a lock; every change goes to the face in
  // the order it was made.
  void setProgress(int value);
  void setMaxValue(int value);
  int progress() const;
  int maxValue() const;

  RunState runState() const;
  void setRunState(RunState state);

  // Trace words received since the emulation started; the reader thread counts them.
  void resetTraceWords() { traceWords_ = 0; }
  void countTraceWords(std::size_t n) { traceWords_ += n; }
  std::uint64_t traceWords() const { return traceWords_.load(); }

  // The device of the last Connect that got this far (its signature sizes the emulator's
  // memory).
  DeviceInfo device() const;
  void setDevice(DeviceInfo info);
  // The port the last Connect asked for, as the port list names it.
  std::string portName() const;
  void setPortName(std::string name);

  link::Connection& conn;
  Reporter& report;

 private:
  mutable std::mutex m_;
  GaugeModel gauge_;
  RunState run_ = RunState::Stopped;
  DeviceInfo device_;
  std::string portName_;
  std::atomic<std::uint64_t> traceWords_{0};
};

// Connect SPY / Connect Programmer. Returns what the device told of itself, or the error
// logged (NoPortNamed, with nothing logged, for an empty port name).
Result<DeviceInfo> bInfoClick(Session& s, ConnectAs as, const std::string& portName, const std::string& baudText);

}  // namespace quillet::device
