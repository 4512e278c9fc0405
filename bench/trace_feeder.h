// What the window's trace benchmarks feed it: a port whose device streams trace words at a
// steady rate, and the process's resident memory.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "link/port.h"

namespace quillet::bench {

using SteadyClock = std::chrono::steady_clock;

// A port whose device sends trace word i (low byte first, W = i mod 65536) at a steady rate,
// read with the Win32 timeouts the trace thread sets.
class FeederPort final : public link::Port {
 public:
  FeederPort(double wordsPerSecond, std::atomic<std::uint64_t>& fed) : rate_(wordsPerSecond * 2), fed_(fed) {}
  bool configure(const link::LineSettings&) override { return true; }
  bool setTimeouts(const link::Timeouts& t) override {
    t_ = t;
    return true;
  }
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    if (!started_) {
      start_ = SteadyClock::now().time_since_epoch().count();
      started_ = true;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(t_.readTotalConstant);
    std::size_t got = 0;
    while (got < n && !interrupted_) {
      const std::uint64_t due = dueBytes();
      while (sent_ < due && got < n) {
        const std::uint64_t word = sent_ / 2;
        dst[got++] = static_cast<std::uint8_t>(sent_ % 2 == 0 ? word & 0xFF : (word >> 8) & 0xFF);
        ++sent_;
      }
      fed_ = sent_ / 2;
      if (got == n || SteadyClock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return got;
  }
  std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
  // Words the line has carried by now, read or not: a reader that falls behind shows here.
  std::uint64_t dueWords() const { return started_ ? dueBytes() / 2 : 0; }
  void setDtr(bool) override {}
  void purge() override {}
  void interrupt() override { interrupted_ = true; }

 private:
  std::uint64_t dueBytes() const {
    const double s = std::chrono::duration<double>(SteadyClock::now() - SteadyClock::time_point(SteadyClock::duration(start_.load()))).count();
    return static_cast<std::uint64_t>(s * rate_);
  }
  double rate_;
  std::atomic<std::uint64_t>& fed_;
  link::Timeouts t_;
  // Read by the window's thread as well as the reader's.
  std::atomic<bool> started_{false};
  std::atomic<SteadyClock::rep> start_{0};
  std::uint64_t sent_ = 0;
  std::atomic<bool> interrupted_{false};
};

long rssKiB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace quillet::bench
