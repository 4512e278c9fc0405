/*
 * Runs device work on a worker thread while the Python caller waits with the GIL released, and
 * collects what the work reports. Reporter keeps log lines and the gauge under one mutex and
 * condition variable, the trace sink under another; runBlocking waits on that condition in slices,
 * checking Python signals and passing gauge moves to a callback.
 */
#include "python/blocking.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quillet::python {

namespace {

// A log that a long session keeps appending to stays bounded: the operation's own lines are few.
constexpr std::size_t kMaxLines = 10000;

}  // namespace

void Reporter::logLine(const device::LogLine& line) {
  std::lock_guard lock(m_);
  // Lines past the cap are dropped; startOperation empties the list, so the cap holds per
  // operation.
  if (lines_.size() < kMaxLines) lines_.push_back(device::logText(line));
}

void Reporter::traceWords(std::vector<std::uint16_t> words) {
  // A mutex of its own keeps trace traffic from holding up the gauge and its waiters.
  std::lock_guard lock(sinkMutex_);
  if (sink_) sink_->words(words);
}

void Reporter::traceGap() {
  std::lock_guard lock(sinkMutex_);
  if (sink_) sink_->gap();
}

void Reporter::setMaxValue(int value) {
  {
    std::lock_guard lock(m_);
    gauge_.maximum = value;
    // changes moves on every set, even to the same value, and is what waiters compare against.
    ++gauge_.changes;
  }
  cv_.notify_all();
}

void Reporter::setProgress(int value) {
  {
    std::lock_guard lock(m_);
    gauge_.value = value;
    ++gauge_.changes;
  }
  cv_.notify_all();
}

void Reporter::startOperation() {
  std::lock_guard lock(m_);
  lines_.clear();
}

std::vector<std::string> Reporter::lines() const {
  std::lock_guard lock(m_);
  return lines_;
}

void Reporter::setTraceSink(TraceSink* sink) {
  std::lock_guard lock(sinkMutex_);
  sink_ = sink;
}

Reporter::Gauge Reporter::gauge() const {
  std::lock_guard lock(m_);
  return gauge_;
}

void Reporter::waitForChange(std::optional<std::uint64_t> seen, std::chrono::milliseconds slice,
                             const std::function<bool()>& done) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, slice, [&] { return (seen && gauge_.changes != *seen) || done(); });
}

void Reporter::wake() {
  { std::lock_guard lock(m_); }
  cv_.notify_all();
}

void runBlocking(const std::function<void()>& work, Reporter& report, const py::object& progress,
                 const std::function<void()>& cancel) {
  std::atomic<bool> finished{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
    report.wake();
  });
  const auto join = [&] {
    py::gil_scoped_release nogil;
    worker.join();
  };
  std::uint64_t seen = report.gauge().changes;
  std::optional<std::pair<int, int>> shown;
  try {
    while (true) {
      {
        py::gil_scoped_release nogil;
        // Without a callback the gauge's moves need not wake the caller.
        report.waitForChange(progress.is_none() ? std::nullopt : std::optional(seen), kSlice, [&] { return finished.load(); });
      }
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      const Reporter::Gauge g = report.gauge();
      seen = g.changes;
      // The callback runs only when value or maximum change, and at least once since shown starts
      // empty; the gauge is read again after finished, so its last value is passed on.
      if (!progress.is_none() && shown != std::pair(g.value, g.maximum)) {
        shown = std::pair(g.value, g.maximum);
        progress(g.value, g.maximum);
      }
      if (finished) break;
    }
  } catch (...) {
    // An exception from a signal or the callback asks the work to stop and waits for it, so the
    // worker never outlives the locals it captures.
    cancel();
    join();
    throw;
  }
  join();
  // failure is read only after the join, which orders the worker's write before this read.
  if (failure) std::rethrow_exception(failure);
}

bool waitUntil(const std::function<bool(std::chrono::milliseconds)>& waitSlice, std::optional<double> seconds,
               const std::function<void()>& eachSlice) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (seconds) {
    // Negative seconds become 0, one poll; NaN, infinity and anything past 1e9 become 1e9, keeping
    // the clock conversion in range.
    const double s = std::isfinite(*seconds) ? std::clamp(*seconds, 0.0, 1e9) : 1e9;
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }
  while (true) {
    auto slice = kSlice;
    if (deadline) {
      // Rounding up keeps a sub-millisecond remainder from becoming a 0 ms slice early: 0.4 ms
      // left waits 1 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      slice = std::clamp(left, std::chrono::milliseconds(0), kSlice);
    }
    bool came = false;
    {
      py::gil_scoped_release nogil;
      came = waitSlice(slice);
    }
    if (came) return true;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (eachSlice) eachSlice();
    // Checked after the slice and eachSlice, so seconds of 0 still polls once before returning
    // false.
    if (deadline && Clock::now() >= *deadline) return false;
  }
}

}  // namespace quillet::python
