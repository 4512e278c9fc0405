// The simulated device served in-process as a Port, in virtual time (single-threaded
// tests: waits cost nothing) or in real time (tests with reader threads, tessaly-sim).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/port.h"
#include "sim/firmware.h"

namespace quillet::sim {

// Time that moves only when somebody waits. Meant for one thread.
class VirtualClock final : public link::Clock {
 public:
  std::int64_t nowMs() override;
  void sleepMs(std::int64_t ms) override;
  void advanceTo(std::int64_t ms);

 private:
  std::mutex m_;
  std::int64_t now_ = 0;
};

// Real time running `scale` times faster: every wait of the host and the device shrinks
// alike, so thread tests keep their proportions without waiting out 5-second timeouts.
class ScaledClock final : public link::Clock {
 public:
  explicit ScaledClock(int scale);
  std::int64_t nowMs() override;
  void sleepMs(std::int64_t ms) override;
  // Real microseconds that ms of this clock take.
  std::int64_t realUs(std::int64_t ms) const { return ms * 1000 / scale_; }

 private:
  int scale_;
  std::int64_t originUs_;
};

class SimDevice : public std::enable_shared_from_this<SimDevice> {
 public:
  enum class Time { Virtual, Real };

  // scale: with Time::Real, how many times faster than real time the clock runs.
  static std::shared_ptr<SimDevice> create(Config config = {}, Time time = Time::Virtual, int scale = 1);

  link::Clock& clock();
  // Opens this device for `path`; any other path fails like a missing port.
  link::PortOpener opener(const std::string& path = "/dev/ttySIM0");

  // Runs f on the firmware under the device's lock.
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(m_);
    return f(fw_);
  }
  // Direct access, for a device that no other thread is using.
  Firmware& firmware() { return fw_; }
  std::vector<std::uint8_t> hostBytes();
  std::vector<WireEvent> events();
  // Wakes readers after a change made through with().
  void notify() { cv_.notify_all(); }
  // Pulls the device out: waiting reads end at once, and the port reports itself gone.
  void unplug();
  bool unplugged();

  // Port-level behaviour and record.
  bool refuseOpen = false;       // another program holds the port
  bool refuseConfigure = false;  // the port rejects the line settings
  int opens = 0;
  int closes = 0;
  std::vector<link::Timeouts> timeoutsSet;
  std::vector<link::LineSettings> lineSettings;

  // Used by SimPort.
  std::size_t read(std::uint8_t* dst, std::size_t n, const link::Timeouts& t, const std::atomic<bool>& interrupted);
  std::size_t write(const std::uint8_t* src, std::size_t n);
  void setDtr(bool raised);
  void purge();
  void closed();
  void interruptAll() { cv_.notify_all(); }
  std::mutex& mutex() { return m_; }

 private:
  SimDevice(Config config, Time time, int scale);
  std::int64_t now();
  // Waits until time t or a notify; virtual time jumps to t.
  void waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t t);

  std::mutex m_;
  std::condition_variable cv_;
  Firmware fw_;
  Time time_;
  VirtualClock virtual_;
  ScaledClock real_;
};

}  // namespace quillet::sim
