/*
 * Runs an emulation (Run) or a sniffer capture (Capture) on a held device for Python callers. Run
 * registers itself as the reporter's trace sink, so the reader thread calls words() and gap().
 * Those decode each word under m_, count it in stats_ and queue it for next() and untilQuiet(),
 * which wait on cv_ from a Python thread. start() must come before next(), and finish() is the
 * single place that gives back the sink and the device hold. Capture holds the device the same way
 * and reads its text straight from the device's sniff buffer.
 */
#include "python/run.h"

#include <thread>

#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "job/trace_summary.h"

namespace quillet::python {

namespace {

// The port went away while a capture waited.
struct PortWentAway {};

// %g gives the shortest form, so 2.5 prints as "2.5" and 30.0 as "30".
std::string secondsText(double s) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", s);
  return t;
}

}  // namespace

// geometry_ is declared before decoder_ and stats_, so it is built first and the two can take
// *geometry_; every PyAccess shares the same pointer and can outlive the run.
Run::Run(py::object device, int model, std::optional<double> timeout)
    : deviceObject_(std::move(device)),
      device_(deviceObject_.cast<Device&>()),
      sel_{device::kFamilyMicrowire, model, true},
      geometry_(std::make_shared<const trace::Geometry>(*trace::Geometry::ofModel(model))),
      timeout_(timeout),
      decoder_(*geometry_),
      stats_(*geometry_) {}

// finish() runs even when stop() threw, so the sink and the hold are always given back before the
// run's memory goes.
Run::~Run() {
  if (state_ == State::Running) {
    try {
      stop();
    } catch (...) {
      // Nobody is left to tell; the device's log keeps the stop's lines.
    }
  }
  finish();
}

void Run::start() {
  if (state_ != State::Ready) throw std::runtime_error("a run starts once; ask the device for a new one");
  device_.needRole(Role::Emulator, "run()");
  // The sink is set before the session call, so words sent as soon as the run begins already have
  // somewhere to go.
  device_.reporter().setTraceSink(this);
  device_.setHeld(true);
  holds_ = true;
  // Base for the microsecond stamps that words() puts on each access.
  startedAt_ = std::chrono::steady_clock::now();
  std::optional<device::Result<emulator::RunOutcome>> r;
  try {
    device_.run([&] { r.emplace(emulator::bStartClick(device_.session(), sel_, device_.sniffCapture())); }, py::none());
  } catch (...) {
    // A failed start leaves the run Stopped, not Ready, so it cannot be started a second time.
    state_ = State::Stopped;
    finish();
    throw;
  }
  if (!*r) {
    state_ = State::Stopped;
    finish();
    raise(r->error());
  }
  state_ = State::Running;
}

void Run::finish() {
  // Only while this run holds the device: a run dropped after the next one started (a loop that
  // rebinds its variable) must not take that run's trace away or free the device under it.
  if (holds_) {
    holds_ = false;
    // No word reaches this run once the sink is cleared: the reader calls it under the same lock.
    device_.reporter().setTraceSink(nullptr);
    device_.setHeld(false);
  }
  { std::lock_guard lock(m_); }
  cv_.notify_all();
}

void Run::stop() {
  // State goes to Stopped first, so waiters wake to an ended run; this also makes a second stop(),
  // for example from lookForGone() inside next(), return at once.
  if (state_ != State::Running) return;
  state_ = State::Stopped;
  // With the device closed there is no handshake to make; only the hold and the sink are released.
  if (device_.closed()) {
    finish();
    return;
  }
  std::optional<device::Result<emulator::RunOutcome>> r;
  try {
    device_.run([&] { r.emplace(emulator::bStartClick(device_.session(), sel_, device_.sniffCapture())); }, py::none());
  } catch (...) {
    finish();
    throw;
  }
  // Released before the error is raised, so a failed stop still frees the device; endRun() only
  // follows a successful one.
  finish();
  if (!*r) raise(r->error());
  device_.endRun();
}

void Run::words(const std::vector<std::uint16_t>& words) {
  // One stamp for the whole batch: every word in it gets the same time since start().
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startedAt_).count();
  {
    std::lock_guard lock(m_);
    for (const std::uint16_t w : words) {
      // Each word is decoded and counted before the queue check, so wordCount() and counts()
      // include the dropped ones and the decoder keeps its place.
      trace::Access a = decoder_.next(w, us);
      stats_.add(a);
      // With 2^20 accesses waiting, each further one only raises dropped_; the first one queued
      // after space frees carries kWordsLost.
      if (queue_.size() >= kMaxQueuedAccesses) {
        ++dropped_;
        markLost_ = true;
        continue;
      }
      if (markLost_) {
        a.checks |= trace::kWordsLost;
        markLost_ = false;
      }
      queue_.push_back(a);
    }
  }
  cv_.notify_all();
}

void Run::gap() {
  std::lock_guard lock(m_);
  // Taken under m_ like words(), since the decoder state it changes is the one words() uses.
  decoder_.lost();
}

void Run::lookForGone() {
  // Runs while next() waits; if the connection reports the port gone, stop() runs and its error
  // leaves the waiting call.
  if (state_ == State::Running && device_.connection().lookForGone()) stop();
}

std::optional<PyAccess> Run::next(std::optional<double> timeout) {
  if (state_ == State::Ready) throw std::runtime_error("the run has not started: use it in a with block");
  std::optional<trace::Access> got;
  bool ended = false;
  // Waits at most one slice and reports true when it got an access or the run has ended; ended is
  // set only with an empty queue, so accesses queued before a stop are still handed out.
  const auto take = [&](std::chrono::milliseconds slice) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, slice, [&] { return !queue_.empty() || state_ != State::Running; });
    if (!queue_.empty()) {
      got = queue_.front();
      queue_.pop_front();
      return true;
    }
    ended = state_ != State::Running;
    return ended;
  };
  // Accesses already here are taken without giving up the GIL.
  if (!take(std::chrono::milliseconds(0)) && !waitUntil(take, timeout, [this] { lookForGone(); }))
    raiseQuillet("TimeoutError", "timeout", "no trace word came in time",
                 "No trace word came within " + secondsText(timeout.value_or(0)) + " s.");
  // An empty got here means the run ended with every access taken.
  if (got) return PyAccess{*got, geometry_};
  return std::nullopt;
}

// Each access gets `quiet` seconds to arrive: a quillet TimeoutError ends the loop as the quiet
// period, and any other error propagates. With quiet 0.5 and count 3 it returns after three
// accesses or after half a second with none.
std::vector<PyAccess> Run::untilQuiet(double quiet, std::optional<std::size_t> count) {
  if (state_ == State::Ready) throw std::runtime_error("the run has not started: use it in a with block");
  std::vector<PyAccess> out;
  while (!count || out.size() < *count) {
    std::optional<PyAccess> a;
    try {
      a = next(quiet);
    } catch (py::error_already_set& e) {
      if (!e.matches(py::module_::import("quillet.errors").attr("TimeoutError"))) throw;
      break;
    }
    if (!a) break;
    out.push_back(std::move(*a));
  }
  return out;
}

// These getters lock because the reader thread changes stats_ and dropped_ under m_.
std::uint64_t Run::wordCount() const {
  std::lock_guard lock(m_);
  return stats_.words();
}

std::uint64_t Run::dropped() const {
  std::lock_guard lock(m_);
  return dropped_;
}

std::string Run::statsJson() const {
  std::lock_guard lock(m_);
  return job::summaryJson(stats_).dump();
}

trace::AddressCounts Run::counts(std::uint32_t address) const {
  // Checked before locking; an address equal to addresses() is already past the end.
  if (address >= geometry_->addresses())
    throw py::value_error("address " + std::to_string(address) + " is past the end of the " + geometry_->model +
                          " (" + std::to_string(geometry_->addresses()) + " addresses)");
  std::lock_guard lock(m_);
  return stats_.at(address);
}

// Same selection shape as Run, with the I2C family and false as its last field.
Capture::Capture(py::object device, int model)
    : deviceObject_(std::move(device)), device_(deviceObject_.cast<Device&>()), sel_{device::kFamilyI2C, model, false} {}

Capture::~Capture() {
  if (running_) {
    try {
      stop();
    } catch (...) {
    }
  }
}

void Capture::start() {
  // Either flag blocks it, so a capture whose start failed cannot be retried.
  if (running_ || stopped_) throw std::runtime_error("a capture starts once; ask the device for a new one");
  device_.needRole(Role::Emulator, "sniff()");
  device_.setHeld(true);
  std::optional<device::Result<emulator::RunOutcome>> r;
  try {
    device_.run([&] { r.emplace(emulator::bStartClick(device_.session(), sel_, device_.sniffCapture())); }, py::none());
  } catch (...) {
    // On failure the hold is given back and the capture is marked stopped.
    device_.setHeld(false);
    stopped_ = true;
    throw;
  }
  if (!*r) {
    device_.setHeld(false);
    stopped_ = true;
    raise(r->error());
  }
  running_ = true;
}

std::string Capture::stop() {
  // A capture never started gives empty text here.
  if (!running_) return text();
  running_ = false;
  stopped_ = true;
  if (device_.closed()) {
    device_.setHeld(false);
    return text();
  }
  std::optional<device::Result<emulator::RunOutcome>> r;
  try {
    device_.run([&] { r.emplace(emulator::bStartClick(device_.session(), sel_, device_.sniffCapture())); }, py::none());
  } catch (...) {
    device_.setHeld(false);
    throw;
  }
  device_.setHeld(false);
  if (!*r) raise(r->error());
  device_.endRun();
  return text();
}

std::string Capture::text() const {
  if (!running_ && !stopped_) return {};
  const emulator::SniffCapture& c = device_.sniffCapture();
  // All but the last byte, which is the end byte once the capture ended.
  const std::int32_t upto = c.snifLen.load(std::memory_order_acquire) - 1;
  if (upto <= 0) return {};
  bool cr = false;
  return emulator::sniffText(&c.snifBuf[1], static_cast<std::size_t>(upto), cr);
}

std::int64_t Capture::bytes() const {
  if (!running_ && !stopped_) return 0;
  // Same count as text() uses, clamped so a snifLen of 0 gives 0 rather than -1.
  return std::max<std::int64_t>(0, device_.sniffCapture().snifLen.load(std::memory_order_acquire) - 1);
}

std::string Capture::captureFor(double seconds) {
  start();
  try {
    // The slice function only sleeps and never reports done, so the wait lasts the full `seconds`
    // unless the check callback or an interrupt throws.
    waitUntil(
        [](std::chrono::milliseconds slice) {
          std::this_thread::sleep_for(slice);
          return false;
        },
        seconds, [this] {
          if (device_.connection().lookForGone()) throw PortWentAway{};
        });
  } catch (const PortWentAway&) {
    // The port went away: the stop fails at once and says so.
  } catch (...) {
    try {
      stop();
    } catch (...) {
    }
    // Any other exception, such as Ctrl+C, stops the capture with its errors swallowed, then
    // rethrows the original.
    throw;
  }
  return stop();
}

}  // namespace quillet::python
