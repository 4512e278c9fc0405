// An emulation run and a sniffer capture as Python context managers: started on entry, stopped
// through the stop handshake on exit, whatever ended the block.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/session.h"
#include "python/device.h"
#include "trace/access.h"
#include "trace/stats.h"

namespace quillet::python {

// A decoded access with the geometry it was read with (for its text).
struct PyAccess {
  trace::Access access;
  std::shared_ptr<const trace::Geometry> geometry;
};

// Accesses held for a consumer that has not taken them yet; past this the newest are counted
// as dropped (the next one delivered is marked words-lost), so a run nobody reads from costs
// bounded memory.
inline constexpr std::size_t kMaxQueuedAccesses = 1 << 20;

class Run final : public Reporter::TraceSink {
 public:
  Run(py::object device, int model, std::optional<double> timeout);
  ~Run() override;

  void start();
  // The stop handshake; raises the stop's error. Nothing when the run is not running.
  void stop();
  bool running() const { return state_ == State::Running; }

  // The next access: waits up to timeout (none: for ever); raises quillet.TimeoutError when
  // none came, PortError when the port went away; nullopt once the run stopped and every
  // access was taken.
  std::optional<PyAccess> next(std::optional<double> timeout);
  std::optional<double> timeout() const { return timeout_; }

  // Everything that comes until the target has been quiet for `quiet` seconds (or count
  // accesses came).
  std::vector<PyAccess> untilQuiet(double quiet, std::optional<std::size_t> count);

  std::uint64_t wordCount() const;
  std::uint64_t dropped() const;
  // The summary as --json gives it.
  std::string statsJson() const;
  trace::AddressCounts counts(std::uint32_t address) const;
  const trace::Geometry& geometry() const { return *geometry_; }

  // On the reader thread.
  void words(const std::vector<std::uint16_t>& words) override;
  void gap() override;

 private:
  enum class State { Ready, Running, Stopped };
  // The port went away while the run waited: stop (which fails) and raise its error.
  void lookForGone();

  py::object deviceObject_;  // keeps the device alive
  Device& device_;
  device::Selection sel_;
  std::shared_ptr<const trace::Geometry> geometry_;
  std::optional<double> timeout_;
  std::atomic<State> state_{State::Ready};  // set on a Python thread, read by a waiting one
  bool holds_ = false;  // the device's trace and its hold are this run's (under the GIL)
  void finish();

  mutable std::mutex m_;
  std::condition_variable cv_;
  trace::Decoder decoder_;  // the reader thread's
  trace::Stats stats_;      // under m_
  std::deque<trace::Access> queue_;
  std::uint64_t dropped_ = 0;
  bool markLost_ = false;
  std::chrono::steady_clock::time_point startedAt_;
};

class Capture {
 public:
  Capture(py::object device, int model);
  ~Capture();

  void start();
  // Stops the capture through the stop handshake; the whole text.
  std::string stop();
  bool running() const { return running_; }
  // The text captured so far (all of it once stopped).
  std::string text() const;
  std::int64_t bytes() const;
  // Captures for `seconds` (Ctrl+C ends it early through the stop), then stops.
  std::string captureFor(double seconds);

 private:
  py::object deviceObject_;
  Device& device_;
  device::Selection sel_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace quillet::python
