/*
 * Serves the simulated Firmware to link code as an in-process Port, on a virtual or a scaled real
 * clock. SimDevice owns the firmware behind mutex m_; opener hands out SimPort objects, which
 * forward reads, writes, DTR and purges to SimDevice. Each of those calls locks m_ and passes the
 * current time to the firmware; writes and DTR also notify cv_ so that a waiting read looks again.
 * A read loops, advancing the firmware and taking its bytes, until the count, the timeouts, an
 * interrupt or an unplug ends it. Destroying a SimPort counts a close and lowers DTR.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quillet::sim {

std::int64_t VirtualClock::nowMs() {
  std::lock_guard lock(m_);
  return now_;
}

void VirtualClock::sleepMs(std::int64_t ms) {
  std::lock_guard lock(m_);
  // Sleeping is what moves virtual time; zero or negative sleeps leave it alone.
  if (ms > 0) now_ += ms;
}

void VirtualClock::advanceTo(std::int64_t ms) {
  std::lock_guard lock(m_);
  // Never moves backwards.
  now_ = std::max(now_, ms);
}

namespace {

std::int64_t steadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Scales below 1 count as 1.
ScaledClock::ScaledClock(int scale) : scale_(std::max(scale, 1)), originUs_(steadyUs()) {}

// Elapsed real time times scale: at scale 10, 250,000 us of real time reads as 2500 ms.
std::int64_t ScaledClock::nowMs() { return (steadyUs() - originUs_) * scale_ / 1000; }

void ScaledClock::sleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(realUs(ms)));
}

namespace {

class SimPort final : public link::Port {
 public:
  explicit SimPort(std::shared_ptr<SimDevice> dev) : dev_(std::move(dev)) {}
  // The port's lifetime is the open: destroying it records the close on the device.
  ~SimPort() override { dev_->closed(); }

  bool configure(const link::LineSettings& line) override {
    std::lock_guard lock(dev_->mutex());
    dev_->lineSettings.push_back(line);
    // The settings are recorded even when the configure is refused.
    return !dev_->refuseConfigure;
  }
  // The device's record and the port's own timeouts sit under separate locks, which are never held
  // together.
  bool setTimeouts(const link::Timeouts& t) override {
    {
      std::lock_guard lock(dev_->mutex());
      dev_->timeoutsSet.push_back(t);
    }
    std::lock_guard lock(m_);
    timeouts_ = t;
    return true;
  }
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    link::Timeouts t;
    {
      std::lock_guard lock(m_);
      // Copied out so that the port lock is not held through the device's waiting read.
      t = timeouts_;
    }
    return dev_->read(dst, n, t, interrupted_);
  }
  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    if (interrupted_) return 0;
    return dev_->write(src, n);
  }
  void setDtr(bool raised) override { dev_->setDtr(raised); }
  void purge() override { dev_->purge(); }
  bool gone() override { return dev_->unplugged(); }
  void interrupt() override {
    // The flag is set before the wake so that a woken read sees it and returns.
    interrupted_ = true;
    dev_->interruptAll();
  }

 private:
  std::shared_ptr<SimDevice> dev_;
  std::mutex m_;
  link::Timeouts timeouts_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace

SimDevice::SimDevice(Config config, Time time, int scale) : fw_(std::move(config)), time_(time), real_(scale) {}

std::shared_ptr<SimDevice> SimDevice::create(Config config, Time time, int scale) {
  // The constructor is private, so create uses new; the device must live in a shared_ptr for
  // opener's shared_from_this.
  return std::shared_ptr<SimDevice>(new SimDevice(std::move(config), time, scale));
}

link::Clock& SimDevice::clock() {
  if (time_ == Time::Virtual) return virtual_;
  return real_;
}

std::int64_t SimDevice::now() { return clock().nowMs(); }

link::PortOpener SimDevice::opener(const std::string& path) {
  // The opener holds only a weak pointer: it does not keep the device alive, and once the device
  // is gone every open fails like a missing port.
  std::weak_ptr<SimDevice> weak = shared_from_this();
  return [weak, path](const std::string& asked) -> link::OpenResult {
    auto dev = weak.lock();
    if (!dev || asked != path) return link::OpenFailure{link::OpenFailureKind::Other, "No such file or directory"};
    {
      std::lock_guard lock(dev->m_);
      if (dev->refuseOpen) return link::OpenFailure{link::OpenFailureKind::Other, "Device or resource busy"};
      ++dev->opens;
    }
    return std::make_unique<SimPort>(dev);
  };
}

std::vector<std::uint8_t> SimDevice::hostBytes() {
  std::lock_guard lock(m_);
  return fw_.hostBytes();
}

std::vector<WireEvent> SimDevice::events() {
  std::lock_guard lock(m_);
  return fw_.events();
}

void SimDevice::waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t t) {
  if (time_ == Time::Virtual) {
    virtual_.advanceTo(t);
    return;
  }
  // In real time the wait is cut to real microseconds by the scale and ends early on a notify; in
  // virtual time nothing waits, and the clock jumps instead.
  const auto delay = std::chrono::microseconds(real_.realUs(std::max<std::int64_t>(t - now(), 0)));
  cv_.wait_for(lock, delay);
}

std::size_t SimDevice::read(std::uint8_t* dst, std::size_t n, const link::Timeouts& t,
                            const std::atomic<bool>& interrupted) {
  std::unique_lock lock(m_);
  const std::int64_t start = now();
  // Total timeout from the Timeouts fields: a constant of 100 ms, a multiplier of 10 ms and n of 5
  // give start + 150 ms.
  const std::int64_t deadline =
      start + t.readTotalConstant + static_cast<std::int64_t>(t.readTotalMultiplier) * static_cast<std::int64_t>(n);
  std::size_t got = 0;
  std::int64_t lastByte = start;
  while (true) {
    if (interrupted || fw_.unplugged()) return got;
    const std::int64_t nowMs = now();
    // Lets the firmware produce what is due by now before looking for bytes.
    fw_.advance(nowMs);
    if (fw_.available() > 0) {
      got += fw_.take(dst + got, n - got);
      lastByte = nowMs;
      if (got == n) return got;
    }
    std::int64_t limit = deadline;
    // Once a byte has come, a gap longer than readInterval also ends the read.
    if (got > 0 && t.readInterval > 0) limit = std::min(limit, lastByte + t.readInterval);
    if (nowMs >= limit) return got;
    // Wake for the device's next byte of its own, or at the limit.
    waitUntil(lock, std::min(limit, std::max(fw_.nextEventMs(), nowMs)));
  }
}

std::size_t SimDevice::write(const std::uint8_t* src, std::size_t n) {
  std::lock_guard lock(m_);
  if (fw_.unplugged()) return 0;
  fw_.hostWrite(src, n, now());
  cv_.notify_all();
  // A write that makes the firmware unplug reports nothing written.
  return fw_.unplugged() ? 0 : n;
}

void SimDevice::setDtr(bool raised) {
  std::lock_guard lock(m_);
  fw_.setDtr(raised, now());
  cv_.notify_all();
}

void SimDevice::purge() {
  std::lock_guard lock(m_);
  // Brings the firmware up to now first, so the purge lands after what was due before it.
  fw_.advance(now());
  fw_.hostPurge(now());
}

void SimDevice::unplug() {
  {
    std::lock_guard lock(m_);
    fw_.unplug();
  }
  cv_.notify_all();
}

bool SimDevice::unplugged() {
  std::lock_guard lock(m_);
  return fw_.unplugged();
}

void SimDevice::closed() {
  std::lock_guard lock(m_);
  ++closes;
  fw_.setDtr(false, now());  // closing the port lowers DTR
}

}  // namespace quillet::sim
