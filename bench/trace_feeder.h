// What the window's trace benchmarks feed it: a port whose device streams trace words at a
// steady rate, the window connected to it with the trace running, and the process's resident
// memory.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/unit1.h"
#include "app/window_rules.h"
#include "device/catalogue.h"
#include "emulator/run_steps.h"
#include "link/clock.h"
#include "link/connection.h"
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

// The benchmarks' command line, [seconds] [words-per-second] (the 4 Mbaud line's 200,000 by
// default); and the offscreen platform unless the environment chose another, so this comes
// before the QApplication.
struct FeedPlan {
  double seconds;
  double rate;
};
inline FeedPlan feedPlan(int argc, char** argv, double defaultSeconds) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return {argc > 1 ? std::atof(argv[1]) : defaultSeconds, argc > 2 ? std::atof(argv[2]) : 200000.0};
}

// The window on a FeederPort, shown and drawn; the words the port has handed out are counted
// in fed.
struct FedWindow {
  explicit FedWindow(double wordsPerSecond)
      : window(
            [this, wordsPerSecond](const std::string&) -> std::unique_ptr<link::Port> {
              auto port = std::make_unique<FeederPort>(wordsPerSecond, fed);
              feeder = port.get();
              return port;
            },
            link::SystemClock::instance(), [] { return std::vector<std::string>{"feeder"}; }) {
    window.show();
    QCoreApplication::processEvents();
  }
  // Connect's port at the 4 Mbaud line rate, and an empty log.
  void connect() {
    window.connection().createcom("feeder", 4000000, 0, 8, 0);
    window.report().clearLog();
  }
  // The window as a Start with "Debug ON" leaves it: the Start caption and controls of a
  // running emulation, and the trace reader on the port.
  void startTrace() {
    window.findChild<QPushButton*>(QStringLiteral("bStart"))
        ->setText(QString::fromStdString(app::startCaption(device::kFamilyMicrowire, device::RunState::Running)));
    window.applySet(app::ControlSet::Running);
    emulator::startTraceReader(window.session(), true);
  }
  struct Stopped {
    std::uint64_t read;  // words the reader took from the port
    std::uint64_t due;   // words the line had carried by then
  };
  Stopped stopTrace() {
    window.connection().askReaderToStop();
    window.connection().stopReader();
    return {fed.load(), feeder->dueWords()};
  }

  std::atomic<std::uint64_t> fed{0};
  FeederPort* feeder = nullptr;
  app::TForm1 window;
};

long rssKiB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace quillet::bench
