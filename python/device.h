// A Tessaly as Python sees it: one connection, opened as programmer or emulator, whose
// operations are the transfer jobs every face runs (one per call), waited for without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"
#include "emulator/sniffer.h"
#include "job/transfer.h"
#include "link/connection.h"
#include "python/blocking.h"

namespace quillet::python {

namespace py = pybind11;

enum class Role { Programmer, Emulator };

class Device {
 public:
  // Connects as the Connect button does (Programmer, or SPY for the emulator); raises the
  // connect's error. port: as `ports()` names it, or a path or URL; empty: the one USB serial
  // port or simulator there is.
  Device(const std::string& port, Role role, const std::string& baud);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Ends what runs (from any thread) and closes the port; later calls raise ValueError.
  void close();
  bool closed() const { return closed_; }

  const std::string& port() const { return port_; }
  Role role() const { return role_; }
  const device::DeviceInfo& info() const { return info_; }
  std::vector<std::string> log() const { return report_.lines(); }

  // One transfer job's steps, run while the caller waits; raises its error.
  job::JobOutcome transfer(const job::TransferPlan& plan, std::span<const std::uint8_t> image, const py::object& progress);

  // An operation of this device's, given the session; the device stays this role's.
  void needRole(Role role, const char* what) const;
  // Runs work as runBlocking does, one operation at a time; a Ctrl+C meanwhile aborts the
  // connection, which closes the device.
  void run(const std::function<void()>& work, const py::object& progress);

  device::Session& session() { return *session_; }
  link::Connection& connection() { return *conn_; }
  Reporter& reporter() { return report_; }
  emulator::SniffCapture& sniffCapture() { return *snif_; }

  // A run or capture ended through its stop: the port is closed, and the next operation
  // connects again first, as the next quillet-cli command would. The target may have been
  // mid-access when the polls went out, so the device is best taken up from its reset.
  void endRun();

  // A run or capture holds the device while it runs: nothing else may use it meanwhile.
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }

 private:
  void ensureOpen() const;

  Reporter report_;
  std::unique_ptr<link::Connection> conn_;
  std::unique_ptr<device::Session> session_;
  std::unique_ptr<emulator::SniffCapture> snif_;
  std::string port_;
  Role role_;
  device::DeviceInfo info_;
  std::mutex busy_;  // one operation at a time
  std::atomic<bool> closed_{false};
  std::string closedWhy_;  // why it closed, when it was not close()
  bool held_ = false;
  bool connectFirst_ = false;  // the next operation connects again (endRun)
  std::string baud_;
};

// Raises the Python exception for an operation's error: quillet.PortError, DeviceError or
// FileError carrying its name, number, meaning and reason.
[[noreturn]] void raise(const device::Error& e);
// Raises a quillet exception class by name with these fields.
[[noreturn]] void raiseQuillet(const char* cls, const std::string& name, const std::string& meaning,
                               const std::string& reason = {});

// The port a name stands for: as `ports()` lists it, or as given; with none, the one USB
// serial port or simulator there is (PortError otherwise).
std::string choosePort(const std::string& asked);

}  // namespace quillet::python
