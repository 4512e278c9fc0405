#include "cli/multi_port.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/device_run.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/port_board.h"
#include "cli/production_log.h"
#include "cli/serial_file.h"
#include "cli/serial_patch.h"
#include "cli/signals.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "files/bin_file.h"
#include "job/errors.h"
#include "link/connection.h"

namespace quillet::cli {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* resultName(int code) {
  switch (code) {
    case kOk: return "ok";
    case kPort: return "port-error";
    case kDevice: return "device-error";
    case kMismatch: return "mismatch";
    case kFile: return "file-error";
    case kInterrupted: return "interrupted";
    default: return "failed";
  }
}

// Several ports have no terminal of their own: what a job tells between its steps is left out.
class SilentJobFace final : public CliJobFace {};

struct Job {
  Job(std::string p, link::PortOpener opener)
      : port(std::move(p)), row(job::shortPortName(port)), conn(std::move(opener)), session(conn, row.face) {}
  std::string port;
  BoardRow row;
  link::Connection conn;
  device::Session session;
  std::vector<std::uint8_t> image;      // this chip's copy (write, verify)
  std::optional<std::uint64_t> serial;  // the number patched into it
  // --- the outcome, written by the job's thread, read after it ended ---
  job::JobOutcome outcome;
  double seconds = 0;

  const std::string& name() const { return row.name; }
  std::optional<std::uint64_t> deviceSerial() const {
    return outcome.device ? std::optional(outcome.device->serial) : std::nullopt;
  }
  // A failure after the job itself (the production log, the serial file) fails a port that
  // went well.
  void failAfter(const device::Error& e) {
    if (outcome.ending != job::Ending::Done) return;
    outcome.ending = job::Ending::Failed;
    outcome.error = e;
  }
};

// What went wrong on a port, in words: the status line's and the production log's.
std::string failureText(const job::JobOutcome& o) {
  if (o.ending == job::Ending::Interrupted) return "interrupted";
  if (o.error) {
    if (o.error->isFileError()) return device::describe(*o.error);
    return device::logText(device::LogLine::failure(*o.error)) + " (" + device::describe(*o.error) + ")";
  }
  return o.differs;
}

int usage(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return kUsage;
}

// --serial-start N beside a serial file that holds a number: the run would take one of them
// and drop the other without a word.
int serialStartConflict(const std::string& file, std::uint64_t held, std::uint64_t start) {
  const std::string h = std::to_string(held);
  return usage("--serial-start " + std::to_string(start) + " was given, but the serial file " + file +
               " already holds " + h + ". Leave out --serial-start to go on from " + h +
               ", or remove the file to start again at " + std::to_string(start) + ".");
}

std::string secondsText(double s) {
  char t[32];
  std::snprintf(t, sizeof t, "%.2f s", s);
  return t;
}

// One port, start to end, on its own thread.
void runJob(Job& j, const job::TransferPlan& plan) {
  const auto t0 = Clock::now();
  SilentJobFace face;
  j.outcome = job::runTransfer(j.session, j.port, plan, j.image, face);
  j.conn.closecom();
  j.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int cmdMulti(const Common& c, const ProductionArgs& p, job::Transfer op, const ChipArgs& a, std::vector<int>* codes) {
  std::optional<job::TransferPlan> planned = planFor(c, op, a);
  if (!planned) return kUsage;
  job::TransferPlan& plan = *planned;
  plan.outputPerPort = true;
  std::string model = "emulator";
  std::size_t size = 0;  // the chip's
  if (job::onChip(op)) {
    size = static_cast<std::size_t>(device::modelSize(plan.sel.family, plan.sel.model));
    model = device::modelNames(plan.sel.family)[static_cast<std::size_t>(plan.sel.model)];
  }
  const std::vector<std::string> ports = expandPorts(p.ports);
  if (ports.empty()) {
    std::fprintf(stderr, "No USB serial port and no simulator found; name ports with -p.\n");
    return kPort;
  }
  const bool many = ports.size() > 1;
  if ((op == job::Transfer::ChipRead || op == job::Transfer::EmuDownload) && many &&
      a.file.find("{port}") == std::string::npos && a.file.find("{serial}") == std::string::npos)
    return usage("With several ports each needs a file of its own: put {port} or {serial} into the name "
                 "(e.g. -o chip-{port}.bin).");
  const bool serials = p.serialAt || p.serialStart || !p.serialFile.empty();
  if (serials && op != job::Transfer::ChipWrite) return usage("Serial numbers are for chip write.");
  if (serials && !p.serialAt) return usage("--serial-start and --serial-file need --serial-at ADDRESS.");
  if (serials && !p.serialStart && p.serialFile.empty())
    return usage("--serial-at needs --serial-start N or --serial-file FILE.");
  const auto format = parseSerialFormat(p.serialFormat);
  if (!format) return usage("Unknown --serial-format \"" + p.serialFormat + "\".");
  if (p.serialAt && (*p.serialAt > size || format->size() > size - *p.serialAt))
    return usage("The serial number does not fit in the " + model + " at that address.");
  if (serials && SerialBlock{p.serialStart.value_or(0), p.serialStep, ports.size()}.wraps())
    return usage("Serial numbers from " + std::to_string(p.serialStart.value_or(0)) + " in steps of " +
                 std::to_string(p.serialStep) + " pass the largest number there is.");
  if (p.serialStart && !p.serialFile.empty()) {
    try {
      if (const auto held = serialFileNumber(p.serialFile)) return serialStartConflict(p.serialFile, *held, *p.serialStart);
    } catch (const files::FileError& e) {
      return failedBeforeDevice(c, device::fileError(e, false));
    }
  }

  // The input, read and checked once for every port. The emulator's size is known only once
  // each device answers: checked there again.
  if (job::takesImage(op)) {
    const auto read = job::readImageOnce(plan);
    if (!read) return failedBeforeDevice(c, read.error());
    if (!read->empty() && !c.quiet) std::fprintf(stderr, "%s\n", read->c_str());
  }
  std::unique_ptr<ProductionLog> log;
  if (!p.log.empty()) {
    try {
      log = std::make_unique<ProductionLog>(p.log);
    } catch (const files::FileError& e) {
      return failedBeforeDevice(c, device::fileError(e, false));
    }
  }

  // A session file replays one device: with several ports there is no one session to keep.
  if (!c.record.empty() && ports.size() > 1) return usage("--record keeps the session of one port; give one -p.");
  std::shared_ptr<link::SessionRecorder> recorder;
  std::string recordError;
  const link::PortOpener opener = recordingOpener(c, recorder, recordError);
  if (!recordError.empty()) {
    std::fprintf(stderr, "%s\n", recordError.c_str());
    return kFile;
  }

  std::vector<std::unique_ptr<Job>> jobs;
  for (const auto& port : ports) jobs.push_back(std::make_unique<Job>(port, opener));
  for (auto& j : jobs) j->image = plan.input.bytes;

  // Serial numbers: taken for every chip before any is written, since they run at once.
  SerialBlock block{p.serialStart.value_or(0), p.serialStep, jobs.size()};
  if (serials) {
    try {
      if (!p.serialFile.empty()) block = reserveSerials(p.serialFile, p.serialStart, block.step, block.count);
    } catch (const SerialStartConflict& e) {
      // Another run made the file since the check above.
      return serialStartConflict(p.serialFile, e.held, *p.serialStart);
    } catch (const files::FileError& e) {
      return failedBeforeDevice(c, device::fileError(e, false));
    }
    if (block.at(jobs.size() - 1) > format->maxValue()) {
      if (!p.serialFile.empty()) settleSerials(p.serialFile, block, {});
      return usage("Serial number " + std::to_string(block.at(jobs.size() - 1)) + " does not fit in " +
                   p.serialFormat + ".");
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i]->serial = block.at(i);
      patchSerial(jobs[i]->image, static_cast<std::size_t>(*p.serialAt), *format, block.at(i), size);
    }
  }

  // Every connection is watched before any thread runs, so Ctrl+C reaches each of them.
  for (auto& j : jobs) watchConnection(j->conn);
  std::vector<const BoardRow*> rows;
  for (const auto& j : jobs) rows.push_back(&j->row);
  Board board(rows, c.quiet, !c.quiet && stderrIsTerminal());
  if (!c.quiet) {
    std::string names;
    for (const auto& j : jobs) names += " " + j->name();
    board.status(std::string(job::onChip(op) ? "chip " : "emu ") + job::transferName(op) + " on " +
                     std::to_string(jobs.size()) + " ports:" + names,
                 false);
  }
  std::mutex doneM;
  std::condition_variable doneCv;
  std::size_t finished = 0;
  std::vector<std::thread> threads;
  for (auto& jp : jobs) {
    threads.emplace_back([&, j = jp.get()] {
      runJob(*j, plan);
      const job::JobOutcome& o = j->outcome;
      const std::string failure = failureText(o);
      std::string line = j->name() + ": " + resultName(exitCodeOf(o));
      if (j->serial) line += ", serial " + serialText(*format, *j->serial);
      if (!o.output.empty() && exitCodeOf(o) == kOk) line += ", " + o.output;
      if (!failure.empty()) line += ": " + failure;
      line += " (" + secondsText(j->seconds) + ")";
      j->row.done = true;
      board.status(line, exitCodeOf(o) != kOk);
      if (log) {
        ChipRecord r;
        r.time = utcNow();
        r.port = j->port;
        r.deviceSerial = j->deviceSerial();
        r.model = model;
        r.operation = job::transferName(op);
        r.imageSha256 = o.sha256;
        if (j->serial) r.serial = serialText(*format, *j->serial);
        r.result = resultName(exitCodeOf(o));
        if (o.error && !o.error->isFileError()) r.errorNumber = o.error->logNumber();
        r.error = failure;
        r.seconds = j->seconds;
        r.blocksWritten = o.blocksWritten;
        try {
          log->append(r);
        } catch (const files::FileError& e) {
          board.status(j->name() + ": " + e.what(), true);
          j->failAfter(device::fileError(e, false));
        }
      }
      std::lock_guard lock(doneM);
      ++finished;
      doneCv.notify_all();
    });
  }
  // The progress lines, ten times a second, until every port ended.
  {
    std::unique_lock lock(doneM);
    while (finished < jobs.size()) {
      doneCv.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      board.redraw();
      lock.lock();
    }
  }
  for (auto& t : threads) t.join();
  board.finish();
  for (auto& j : jobs) unwatchConnection(j->conn);
  if (recorder && !recorder->failure().empty())
    std::fprintf(stderr, "The session record stopped: %s\n", recorder->failure().c_str());

  if (serials && !p.serialFile.empty()) {
    std::vector<bool> verified;
    for (const auto& j : jobs) verified.push_back(exitCodeOf(j->outcome) == kOk);
    try {
      const std::uint64_t next = settleSerials(p.serialFile, block, verified);
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (verified[i] || !serialUsedUp(block, i, next)) continue;
        // A failed chip's number below a verified one's cannot go back: logged as skipped.
        board.status(jobs[i]->name() + ": serial " + serialText(*format, block.at(i)) + " skipped", false);
        if (log) {
          ChipRecord r;
          r.time = utcNow();
          r.port = jobs[i]->port;
          r.deviceSerial = jobs[i]->deviceSerial();
          r.model = model;
          r.operation = "serial";
          r.serial = serialText(*format, block.at(i));
          r.serialSkipped = true;
          r.result = "skipped";
          log->append(r);
        }
      }
      if (!c.quiet) std::fprintf(stderr, "Next serial number: %llu\n", static_cast<unsigned long long>(next));
    } catch (const files::FileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      for (auto& j : jobs) j->failAfter(device::fileError(e, false));
    }
  }

  // The first kind of failure in the exit-code table's order.
  int rc = kOk;
  for (const auto& j : jobs)
    if (const int code = exitCodeOf(j->outcome); code != kOk && (rc == kOk || code < rc)) rc = code;
  if (codes)
    for (const auto& j : jobs) codes->push_back(exitCodeOf(j->outcome));

  if (c.json) {
    Json list = Json::array();
    for (const auto& j : jobs) {
      const job::JobOutcome& o = j->outcome;
      Json e = {{"port", j->port},
                {"name", j->name()},
                {"device_serial", j->deviceSerial() ? Json(*j->deviceSerial()) : Json(nullptr)},
                {"result", resultName(exitCodeOf(o))},
                {"exit_code", exitCodeOf(o)},
                {"seconds", j->seconds}};
      if (j->serial) e["serial"] = serialText(*format, *j->serial);
      if (!o.sha256.empty()) e["sha256"] = o.sha256;
      if (!o.output.empty()) e["file"] = o.output;
      // Every failure as the one-port commands give it; a difference is a finding, beside it.
      if (o.ending == job::Ending::Interrupted) e["error"] = job::interruptedJson();
      else if (o.error) e["error"] = job::errorJson(*o.error);
      if (!o.differs.empty()) e["differs"] = o.differs;
      if (o.blocksWritten) e["blocks_written"] = *o.blocksWritten;
      list.push_back(e);
    }
    return answer(list.dump(2) + "\n") == kOk ? rc : kFile;
  }
  if (!c.quiet) {
    std::size_t w = 4;
    for (const auto& j : jobs) w = std::max(w, j->name().size());
    std::string table;
    char row[256];
    std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8s\n", static_cast<int>(w), "PORT", "DEVICE", "RESULT", "SECONDS");
    table += row;
    for (const auto& j : jobs) {
      std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8.2f\n", static_cast<int>(w), j->name().c_str(),
                    j->deviceSerial() ? std::to_string(*j->deviceSerial()).c_str() : "-", resultName(exitCodeOf(j->outcome)),
                    j->seconds);
      table += row;
    }
    std::fputs(table.c_str(), stderr);
  }
  return rc;
}

}  // namespace quillet::cli
