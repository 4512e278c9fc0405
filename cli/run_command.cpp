// emu run and sniff: start the emulation or the sniffer, stream its trace lines or its capture
// until Ctrl+C, --for, a failed write or a port that went away, then stop it through the stop
// handshake.
#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/device_run.h"
#include "cli/messages.h"
#include "cli/signals.h"
#include "cli/terminal_face.h"
#include "cli/trace_output.h"
#include "device/catalogue.h"
#include "device/face_files.h"
#include "device/session.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "job/trace_summary.h"
#include "link/connection.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;

// Streams what the capture holds beyond `shown`, all but its last byte (normally the end
// byte), as the window's final text shows it.
void streamCapture(const emulator::SniffCapture& c, std::int32_t& shown, bool& crPending, const TerminalFace::DataSink& out) {
  const std::int32_t upto = c.snifLen.load(std::memory_order_acquire) - 1;
  if (upto <= shown) return;
  out(emulator::sniffText(&c.snifBuf[static_cast<std::size_t>(shown) + 1], static_cast<std::size_t>(upto - shown),
                          crPending));
  shown = upto;
}

// --for as a clock duration. The command line lets through only numbers above 0 up to a
// year; the clamp keeps the conversion defined whatever the caller passes.
std::chrono::steady_clock::duration runDuration(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN as well
  seconds = std::min(seconds, kMaxRunSeconds);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// While a stop runs: when the device has left the host's last request unanswered for a
// second, tells how to end without it. Gone with the stop.
class StopNotice {
 public:
  StopNotice(TerminalFace& face, const link::Connection& conn, bool askedByUser)
      : thread_([this, &face, &conn, askedByUser] {
          constexpr auto kTick = std::chrono::milliseconds(250);
          constexpr int kQuietTicks = 4;
          auto seen = conn.exchange();
          int quiet = 0;
          std::unique_lock lock(m_);
          while (!cv_.wait_for(lock, kTick, [this] { return done_; })) {
            const auto now = conn.exchange();
            quiet = now.awaitingAnswer && now.step == seen.step ? quiet + 1 : 0;
            seen = now;
            if (quiet < kQuietTicks || signals().interrupted) continue;
            face.say(askedByUser ? "Stopping... (Ctrl+C again to quit now)" : "Stopping... (Ctrl+C to quit now)");
            return;
          }
        }) {}
  ~StopNotice() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  StopNotice(const StopNotice&) = delete;
  StopNotice& operator=(const StopNotice&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Where the trace lines or the capture go: stdout, or a file that appears whole when the run
// ends (a device or FIFO gets them as they come). A write that fails (a full disk, a reader
// that went away) stops the run through the stop handshake, as Ctrl+C does; later lines are
// dropped.
class RunOutput {
 public:
  explicit RunOutput(device::OutputFile file) : file_(std::move(file)) {}

  void write(const std::string& text) {
    std::lock_guard lock(m_);
    if (failed_) return;
    if (const auto written = file_.write(text); !written) {
      failed_ = device::describe(written.error());
      SignalState& s = signals();
      std::lock_guard stop(s.m);
      s.stopAsked = true;
      s.cv.notify_all();
    }
  }

  // Once the run ended: the output kept (not after Ctrl+C ended it at once), or why it was not.
  // No face is called under the lock: the trace thread takes them the other way round.
  std::optional<std::string> finish(bool interrupted) {
    std::lock_guard lock(m_);
    if (failed_ || interrupted) return failed_;
    if (const auto committed = file_.commit(); !committed) return device::describe(committed.error());
    return std::nullopt;
  }

 private:
  std::mutex m_;
  std::optional<std::string> failed_;
  device::OutputFile file_;
};

// The sniffer's text shown as it grows.
struct CaptureStream {
  const emulator::SniffCapture& capture;
  const TerminalFace::DataSink& out;
  std::int32_t shown = 0;
  bool crPending = false;
  void stream() { streamCapture(capture, shown, crPending, out); }
};

// While the emulation or capture runs, until Ctrl+C (or a failed write) asks for its stop,
// --for has passed or the port went away. Whether it was the user who asked.
bool runUntilStop(Cli& cli, const RunArgs& a, CaptureStream* capture) {
  const auto deadline = a.forSeconds ? std::chrono::steady_clock::now() + runDuration(*a.forSeconds)
                                     : std::chrono::steady_clock::time_point::max();
  SignalState& s = signals();
  // Ten times a second: the sniffer's text is shown as it grows, and a port that went away
  // (nothing else reads it in a run without trace) ends the run through its stop, which then
  // fails at once.
  const auto step = std::chrono::milliseconds(100);
  bool askedByUser = false;
  while (true) {
    {
      std::unique_lock lock(s.m);
      askedByUser = s.stopAsked;
      if (askedByUser || std::chrono::steady_clock::now() >= deadline) return askedByUser;
      s.cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + step));
    }
    if (capture) capture->stream();
    if (cli.conn.lookForGone()) return askedByUser;
  }
}

// Connect, the start, the run, the stop handshake: the exit code.
int startRunAndStop(Cli& cli, const device::Selection& sel, emulator::SniffCapture& snif, const RunArgs& a,
                    CaptureStream* capture) {
  int rc = cli.connect(ConnectAs::Spy);
  SignalState& s = signals();
  if (rc == kOk) {
    // From here a first Ctrl+C asks for the stop handshake, also while the start runs.
    s.inRun = true;
    rc = cli.outcome(emulator::bStartClick(cli.session, sel, snif));
  }
  if (rc == kOk) {
    const bool askedByUser = runUntilStop(cli, a, capture);
    std::optional<device::Error> err;
    {
      const StopNotice notice(cli.face, cli.conn, askedByUser);
      err = emulator::bStartClick(cli.session, sel, snif).failure();
    }
    if (capture) capture->stream();
    rc = cli.outcome(err);
  }
  s.inRun = false;
  return rc;
}

// After a run that went well: with --json its document, with --stats the trace's summary.
int runSummary(Cli& cli, const Common& c, const RunArgs& a, const job::ModelChoice& m, const TracePlan& plan,
               const TraceOutput& traceOut) {
  if (c.json) {
    nlohmann::json j = {{"model", device::ee_microwire[static_cast<std::size_t>(m.model)].name},
                        {"trace_words", traceOut.stats().words()}};
    if (a.stats) j["stats"] = job::summaryJson(traceOut.stats());
    return answer(j.dump(2) + "\n");
  }
  if (!a.stats) return kOk;
  const std::string summary = trace::summaryText(traceOut.stats());
  if (!plan.summaryToStderr) return answer(summary);
  cli.face.sayError(summary.substr(0, summary.size() - 1));
  return kOk;
}

int run(const Common& c, const RunArgs& a, bool sniff) {
  const auto m = modelOrComplain(a.model, sniff ? device::kFamilyI2C : device::kFamilyMicrowire);
  if (!m) return kUsage;
  // --decode, --trace-format and --stats turn the trace on as --trace does.
  const bool wordsWanted = !sniff && (a.trace || a.decode || a.traceFormat);
  const bool traced = wordsWanted || (!sniff && a.stats);
  std::optional<TracePlan> plan;
  if (!sniff) {
    plan = tracePlan(c.json, wordsWanted, a.decode, a.traceFormat, a.stats, a.output.empty() || isStdout(a.output));
    if (!plan) return kUsage;
    if (!wordsWanted) plan->format.reset();
  }
  // The plain trace lines go out as they always have; anything more goes through the decoder.
  const bool decoding = plan && (a.stats || c.json || (plan->format && *plan->format != trace::Format::Raw));
  auto file = a.output.empty() || isStdout(a.output) ? device::OutputFile::standardOutput()
                                                     : device::OutputFile::open(a.output);
  if (!file) {
    std::fprintf(stderr, "%s\n", device::describe(file.error()).c_str());
    return kFile;
  }
  RunOutput output(std::move(file.value()));
  const TerminalFace::DataSink out = [&output](const std::string& text) { output.write(text); };
  const device::Selection sel{m->family, m->model, traced};
  const auto snif = std::make_unique<emulator::SniffCapture>();
  Cli cli(c, out);
  // Words are stamped as they reach the command, from the run's start.
  const auto runStart = std::chrono::steady_clock::now();
  std::optional<TraceOutput> traceOut;
  if (decoding) {
    traceOut.emplace(*trace::Geometry::ofModel(m->model), plan->format, out);
    cli.face.handTraceTo(
        [&](std::vector<std::uint16_t> words) {
          const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - runStart);
          traceOut->words(words, us.count());
        },
        [&] { traceOut->gap(); });
  }
  CaptureStream capture{*snif, out};
  int rc = startRunAndStop(cli, sel, *snif, a, sniff ? &capture : nullptr);
  // The reader has ended with the stop (or never started).
  if (traceOut && rc != kInterrupted) traceOut->finish();
  if (const auto problem = output.finish(rc == kInterrupted)) {
    cli.face.sayError(*problem);
    if (rc == kOk) rc = kFile;
  }
  if (rc != kOk || !traceOut) return rc;
  return runSummary(cli, c, a, *m, *plan, *traceOut);
}

}  // namespace

int cmdEmuRun(const Common& c, const RunArgs& a) { return run(c, a, false); }

int cmdSniff(const Common& c, const RunArgs& a) { return run(c, a, true); }

}  // namespace quillet::cli
