#include "cli/multi_port.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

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

// One several-port command: what its options settled, the files it keeps, its ports' jobs.
struct MultiRun {
  MultiRun(const Common& common, const ProductionArgs& production, job::Transfer transfer)
      : c(common), p(production), op(transfer) {}
  const Common& c;
  const ProductionArgs& p;
  job::Transfer op;
  job::TransferPlan plan;
  std::string model = "emulator";
  std::size_t size = 0;  // the chip's
  std::vector<std::string> ports;
  bool serials = false;  // numbers are patched into the chips
  SerialFormat format;
  SerialBlock block;
  std::unique_ptr<ProductionLog> log;
  std::shared_ptr<link::SessionRecorder> recorder;
  std::vector<std::unique_ptr<Job>> jobs;
};

// A step before the ports run gives the command's exit code when the command ends there.
using Ended = std::optional<int>;

// The plan as typed, the chip's model and size, the ports.
Ended planRun(MultiRun& r, const ChipArgs& a) {
  std::optional<job::TransferPlan> planned = planFor(r.c, r.op, a);
  if (!planned) return kUsage;
  r.plan = std::move(*planned);
  r.plan.outputPerPort = true;
  if (job::onChip(r.op)) {
    r.size = static_cast<std::size_t>(device::modelSize(r.plan.sel.family, r.plan.sel.model));
    r.model = device::modelNames(r.plan.sel.family)[static_cast<std::size_t>(r.plan.sel.model)];
  }
  r.ports = expandPorts(r.p.ports);
  if (r.ports.empty()) {
    std::fprintf(stderr, "No USB serial port and no simulator found; name ports with -p.\n");
    return kPort;
  }
  return std::nullopt;
}

// The output names and the serial number options, the serial file's number among them.
Ended checkOptions(MultiRun& r, const ChipArgs& a) {
  const ProductionArgs& p = r.p;
  const bool many = r.ports.size() > 1;
  if ((r.op == job::Transfer::ChipRead || r.op == job::Transfer::EmuDownload) && many &&
      a.file.find("{port}") == std::string::npos && a.file.find("{serial}") == std::string::npos)
    return usage("With several ports each needs a file of its own: put {port} or {serial} into the name "
                 "(e.g. -o chip-{port}.bin).");
  r.serials = p.serialAt || p.serialStart || !p.serialFile.empty();
  if (r.serials && r.op != job::Transfer::ChipWrite) return usage("Serial numbers are for chip write.");
  if (r.serials && !p.serialAt) return usage("--serial-start and --serial-file need --serial-at ADDRESS.");
  if (r.serials && !p.serialStart && p.serialFile.empty())
    return usage("--serial-at needs --serial-start N or --serial-file FILE.");
  const auto format = parseSerialFormat(p.serialFormat);
  if (!format) return usage("Unknown --serial-format \"" + p.serialFormat + "\".");
  r.format = *format;
  if (p.serialAt && (*p.serialAt > r.size || format->size() > r.size - *p.serialAt))
    return usage("The serial number does not fit in the " + r.model + " at that address.");
  if (r.serials && SerialBlock{p.serialStart.value_or(0), p.serialStep, r.ports.size()}.wraps())
    return usage("Serial numbers from " + std::to_string(p.serialStart.value_or(0)) + " in steps of " +
                 std::to_string(p.serialStep) + " pass the largest number there is.");
  if (!p.serialStart || p.serialFile.empty()) return std::nullopt;
  const auto held = serialFileNumber(p.serialFile);
  if (!held) return failedBeforeDevice(r.c, held.error());
  if (*held) return serialStartConflict(p.serialFile, **held, *p.serialStart);
  return std::nullopt;
}

// The input, read and checked once for every port; the production log; the session record.
Ended openFiles(MultiRun& r) {
  // The emulator's size is known only once each device answers: checked there again.
  if (job::takesImage(r.op)) {
    const auto read = job::readImageOnce(r.plan);
    if (!read) return failedBeforeDevice(r.c, read.error());
    if (!read->empty() && !r.c.quiet) std::fprintf(stderr, "%s\n", read->c_str());
  }
  if (!r.p.log.empty()) {
    auto log = ProductionLog::open(r.p.log);
    if (!log) return failedBeforeDevice(r.c, log.error());
    r.log = std::move(log.value());
  }
  // A session file replays one device: with several ports there is no one session to keep.
  if (!r.c.record.empty() && r.ports.size() > 1) return usage("--record keeps the session of one port; give one -p.");
  std::string recordError;
  const link::PortOpener opener = recordingOpener(r.c, r.recorder, recordError);
  if (!recordError.empty()) {
    std::fprintf(stderr, "%s\n", recordError.c_str());
    return kFile;
  }
  for (const auto& port : r.ports) r.jobs.push_back(std::make_unique<Job>(port, opener));
  for (auto& j : r.jobs) j->image = r.plan.input.bytes;
  return std::nullopt;
}

// Serial numbers: taken for every chip before any is written, since they run at once, and
// patched into each chip's copy of the image.
Ended reserveNumbers(MultiRun& r) {
  const ProductionArgs& p = r.p;
  r.block = SerialBlock{p.serialStart.value_or(0), p.serialStep, r.jobs.size()};
  if (!r.serials) return std::nullopt;
  if (!p.serialFile.empty()) {
    const auto reserved = reserveSerials(p.serialFile, p.serialStart, r.block.step, r.block.count);
    if (!reserved) return failedBeforeDevice(r.c, reserved.error());
    // Another run made the file since the options were checked.
    if (const auto* conflict = std::get_if<SerialStartConflict>(&*reserved))
      return serialStartConflict(p.serialFile, conflict->held, *p.serialStart);
    r.block = std::get<SerialBlock>(*reserved);
  }
  const std::uint64_t last = r.block.at(r.jobs.size() - 1);
  if (last > r.format.maxValue()) {
    if (!p.serialFile.empty()) {
      // Said as any failure no command expects (the numbers stay taken).
      if (const auto settled = settleSerials(p.serialFile, r.block, {}); !settled) {
        std::fprintf(stderr, "quillet-cli: %s\n", device::describe(settled.error()).c_str());
        return kFailure;
      }
    }
    return usage("Serial number " + std::to_string(last) + " does not fit in " + p.serialFormat + ".");
  }
  for (std::size_t i = 0; i < r.jobs.size(); ++i) {
    r.jobs[i]->serial = r.block.at(i);
    patchSerial(r.jobs[i]->image, static_cast<std::size_t>(*p.serialAt), r.format, r.block.at(i), r.size);
  }
  return std::nullopt;
}

// A production log record of the port's chip, with what every record tells.
ChipRecord recordOf(const MultiRun& r, const Job& j) {
  ChipRecord rec;
  rec.time = utcNow();
  rec.port = j.port;
  rec.deviceSerial = j.deviceSerial();
  rec.model = r.model;
  return rec;
}

// A port's job ended: its status line and its production log record.
void jobEnded(const MultiRun& r, Job& j, Board& board) {
  const job::JobOutcome& o = j.outcome;
  const std::string failure = failureText(o);
  std::string line = j.name() + ": " + resultName(exitCodeOf(o));
  if (j.serial) line += ", serial " + serialText(r.format, *j.serial);
  if (!o.output.empty() && exitCodeOf(o) == kOk) line += ", " + o.output;
  if (!failure.empty()) line += ": " + failure;
  line += " (" + secondsText(j.seconds) + ")";
  j.row.done = true;
  board.status(line, exitCodeOf(o) != kOk);
  if (!r.log) return;
  ChipRecord rec = recordOf(r, j);
  rec.operation = job::transferName(r.op);
  rec.imageSha256 = o.sha256;
  if (j.serial) rec.serial = serialText(r.format, *j.serial);
  rec.result = resultName(exitCodeOf(o));
  if (o.error && !o.error->isFileError()) rec.errorNumber = o.error->logNumber();
  rec.error = failure;
  rec.seconds = j.seconds;
  rec.blocksWritten = o.blocksWritten;
  if (const auto appended = r.log->append(rec); !appended) {
    board.status(j.name() + ": " + device::describe(appended.error()), true);
    j.failAfter(appended.error());
  }
}

// Every port's job on a thread of its own, with the board of progress lines until the last
// one ended.
void runPorts(MultiRun& r, Board& board) {
  if (!r.c.quiet) {
    std::string names;
    for (const auto& j : r.jobs) names += " " + j->name();
    board.status(std::string(job::onChip(r.op) ? "chip " : "emu ") + job::transferName(r.op) + " on " +
                     std::to_string(r.jobs.size()) + " ports:" + names,
                 false);
  }
  std::mutex doneM;
  std::condition_variable doneCv;
  std::size_t finished = 0;
  std::vector<std::thread> threads;
  for (auto& jp : r.jobs) {
    threads.emplace_back([&, j = jp.get()] {
      runJob(*j, r.plan);
      jobEnded(r, *j, board);
      std::lock_guard lock(doneM);
      ++finished;
      doneCv.notify_all();
    });
  }
  // The progress lines, ten times a second, until every port ended.
  {
    std::unique_lock lock(doneM);
    while (finished < r.jobs.size()) {
      doneCv.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      board.redraw();
      lock.lock();
    }
  }
  for (auto& t : threads) t.join();
  board.finish();
  for (auto& j : r.jobs) unwatchConnection(j->conn);
  if (r.recorder && !r.recorder->failure().empty())
    std::fprintf(stderr, "The session record stopped: %s\n", r.recorder->failure().c_str());
}

// After the run: the serial file keeps the numbers of the chips that verified; a failed
// chip's number below a verified one's cannot go back and is logged as skipped.
void settleNumbers(MultiRun& r, Board& board) {
  if (!r.serials || r.p.serialFile.empty()) return;
  const auto failed = [&r](const device::Error& e) {
    std::fprintf(stderr, "%s\n", device::describe(e).c_str());
    for (auto& j : r.jobs) j->failAfter(e);
  };
  std::vector<bool> verified;
  for (const auto& j : r.jobs) verified.push_back(exitCodeOf(j->outcome) == kOk);
  const auto next = settleSerials(r.p.serialFile, r.block, verified);
  if (!next) return failed(next.error());
  for (std::size_t i = 0; i < r.jobs.size(); ++i) {
    if (verified[i] || !serialUsedUp(r.block, i, *next)) continue;
    board.status(r.jobs[i]->name() + ": serial " + serialText(r.format, r.block.at(i)) + " skipped", false);
    if (!r.log) continue;
    ChipRecord rec = recordOf(r, *r.jobs[i]);
    rec.operation = "serial";
    rec.serial = serialText(r.format, r.block.at(i));
    rec.serialSkipped = true;
    rec.result = "skipped";
    if (const auto appended = r.log->append(rec); !appended) return failed(appended.error());
  }
  if (!r.c.quiet) std::fprintf(stderr, "Next serial number: %llu\n", static_cast<unsigned long long>(*next));
}

// Every port's outcome for --json, each failure as the one-port commands give it.
Json portsJson(const MultiRun& r) {
  Json list = Json::array();
  for (const auto& j : r.jobs) {
    const job::JobOutcome& o = j->outcome;
    Json e = {{"port", j->port},
              {"name", j->name()},
              {"device_serial", j->deviceSerial() ? Json(*j->deviceSerial()) : Json(nullptr)},
              {"result", resultName(exitCodeOf(o))},
              {"exit_code", exitCodeOf(o)},
              {"seconds", j->seconds}};
    if (j->serial) e["serial"] = serialText(r.format, *j->serial);
    if (!o.sha256.empty()) e["sha256"] = o.sha256;
    if (!o.output.empty()) e["file"] = o.output;
    // A difference is a finding, beside the error.
    if (o.ending == job::Ending::Interrupted) e["error"] = job::interruptedJson();
    else if (o.error) e["error"] = job::errorJson(*o.error);
    if (!o.differs.empty()) e["differs"] = o.differs;
    if (o.blocksWritten) e["blocks_written"] = *o.blocksWritten;
    list.push_back(e);
  }
  return list;
}

// The table of ports at the end: port, device, result, seconds.
std::string portsTable(const MultiRun& r) {
  std::size_t w = 4;
  for (const auto& j : r.jobs) w = std::max(w, j->name().size());
  std::string table;
  char row[256];
  std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8s\n", static_cast<int>(w), "PORT", "DEVICE", "RESULT", "SECONDS");
  table += row;
  for (const auto& j : r.jobs) {
    std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8.2f\n", static_cast<int>(w), j->name().c_str(),
                  j->deviceSerial() ? std::to_string(*j->deviceSerial()).c_str() : "-", resultName(exitCodeOf(j->outcome)),
                  j->seconds);
    table += row;
  }
  return table;
}

// The command's exit code, each port's in codes, and the outcome for the user.
int finish(const MultiRun& r, std::vector<int>* codes) {
  // The first kind of failure in the exit-code table's order.
  int rc = kOk;
  for (const auto& j : r.jobs)
    if (exitCodeOf(j->outcome) != kOk && (rc == kOk || exitCodeOf(j->outcome) < rc)) rc = exitCodeOf(j->outcome);
  if (codes)
    for (const auto& j : r.jobs) codes->push_back(exitCodeOf(j->outcome));
  if (r.c.json) return answer(portsJson(r).dump(2) + "\n") == kOk ? rc : kFile;
  if (!r.c.quiet) std::fputs(portsTable(r).c_str(), stderr);
  return rc;
}

}  // namespace

int cmdMulti(const Common& c, const ProductionArgs& p, job::Transfer op, const ChipArgs& a, std::vector<int>* codes) {
  MultiRun r(c, p, op);
  if (const Ended ended = planRun(r, a)) return *ended;
  if (const Ended ended = checkOptions(r, a)) return *ended;
  if (const Ended ended = openFiles(r)) return *ended;
  if (const Ended ended = reserveNumbers(r)) return *ended;
  // Every connection is watched before any thread runs, so Ctrl+C reaches each of them.
  for (auto& j : r.jobs) watchConnection(j->conn);
  std::vector<const BoardRow*> rows;
  for (const auto& j : r.jobs) rows.push_back(&j->row);
  Board board(rows, c.quiet, !c.quiet && stderrIsTerminal());
  runPorts(r, board);
  settleNumbers(r, board);
  return finish(r, codes);
}

}  // namespace quillet::cli
