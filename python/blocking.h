// How the module waits on the device: the operation runs on a thread of its own while the
// caller's thread, without the GIL, waits for it. Every slice the caller takes the GIL back to
// let Python see Ctrl+C and to hand the progress to its callback, so other Python threads (and
// other devices) go on meanwhile and a long transfer can still be interrupted.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/report.h"

namespace quillet::python {

namespace py = pybind11;

// The lines, gauge and trace an operation reports, kept for the waiting caller. Every call
// comes from the operation's thread or the reader thread and never blocks on Python.
class Reporter final : public device::Reporter {
 public:
  // Where a run's trace words go while it runs (on the reader thread).
  class TraceSink {
   public:
    virtual ~TraceSink() = default;
    virtual void words(const std::vector<std::uint16_t>& words) = 0;
    virtual void gap() = 0;
  };

  void logLine(const device::LogLine& line) override;
  void traceWords(std::vector<std::uint16_t> words) override;
  void traceGap() override;
  void setMaxValue(int value) override;
  void setProgress(int value) override;

  // The log of the operation that runs or ran last.
  void startOperation();
  std::vector<std::string> lines() const;

  void setTraceSink(TraceSink* sink);

  // What the caller waits on: a change of the gauge, or the end of the operation.
  struct Gauge {
    int value = 0;
    int maximum = 0;
    std::uint64_t changes = 0;
  };
  Gauge gauge() const;
  // Waits up to `slice` for done() to turn true, or the gauge to change past `seen` when given.
  void waitForChange(std::optional<std::uint64_t> seen, std::chrono::milliseconds slice,
                     const std::function<bool()>& done);
  // Wakes the waiting caller (the operation ended).
  void wake();

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  Gauge gauge_;
  TraceSink* sink_ = nullptr;  // under sinkMutex_: the reader thread calls it
  std::mutex sinkMutex_;
};

// How often a waiting caller looks at Ctrl+C and the progress.
inline constexpr std::chrono::milliseconds kSlice{50};

// Runs work on a thread of its own and waits for it as said above. progress (None, or a
// callable taking the gauge's value and maximum) is called on the caller's thread whenever the
// gauge moved. If Python raises meanwhile (Ctrl+C, the callback), cancel() is called, the
// thread is waited for, and the exception goes on. Needs the GIL.
void runBlocking(const std::function<void()>& work, Reporter& report, const py::object& progress,
                 const std::function<void()>& cancel);

template <class R>
R blocking(const std::function<R()>& work, Reporter& report, const py::object& progress,
           const std::function<void()>& cancel) {
  std::optional<R> out;
  runBlocking([&] { out.emplace(work()); }, report, progress, cancel);
  return std::move(*out);
}

// Waits up to seconds, or for ever when none: waitSlice(limit) waits (it is called without the
// GIL) at most limit and says whether what is waited for came. Between slices Python may raise
// (Ctrl+C), which goes on from here, and eachSlice runs with the GIL. True when it came, false
// when the time ran out.
bool waitUntil(const std::function<bool(std::chrono::milliseconds)>& waitSlice, std::optional<double> seconds,
               const std::function<void()>& eachSlice = {});

}  // namespace quillet::python
