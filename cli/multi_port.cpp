#include "cli/multi_port.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/device_run.h"
#include "cli/messages.h"
#include "cli/signals.h"
#include "cli/platform.h"
#include "cli/production_log.h"
#include "cli/serial_file.h"
#include "cli/serial_patch.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "files/bin_file.h"
#include "image/checksum.h"
#include "image/compare.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_erase.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::cli {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* opName(MultiOp op) {
  switch (op) {
    case MultiOp::ChipWrite: return "write";
    case MultiOp::ChipRead: return "read";
    case MultiOp::ChipVerify: return "verify";
    case MultiOp::ChipErase: return "erase";
    case MultiOp::EmuUpload: return "upload";
    case MultiOp::EmuDownload: return "download";
  }
  return "";
}

bool onChip(MultiOp op) { return op != MultiOp::EmuUpload && op != MultiOp::EmuDownload; }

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

// What one port's operation reports: only the gauge, for the progress lines, read by the
// drawing thread. The status line comes from the operation's result; the log and the trace
// have no place among several ports.
class PortFace final : public device::Reporter {
 public:
  void poruka(const device::LogLine&) override {}
  void traceWords(std::vector<std::uint16_t>) override {}
  void setMaxValue(int value) override {
    max_ = value;
    started_ = Clock::now().time_since_epoch().count();
  }
  void setProgress(int value) override { progress_ = value; }

  std::string progressText() const {
    const int max = max_;
    if (max <= 0) return "connecting";
    const double seconds =
        std::chrono::duration<double>(Clock::now().time_since_epoch() - Clock::duration(started_.load())).count();
    return progressLine(progress_, max, seconds, 20);
  }

 private:
  std::atomic<int> max_{0};
  std::atomic<int> progress_{0};
  std::atomic<Clock::rep> started_{0};
};

struct Job {
  Job(std::string p, link::PortOpener opener)
      : port(std::move(p)), name(shortPortName(port)), conn(std::move(opener)), session(conn, face) {}
  std::string port;
  std::string name;
  PortFace face;
  link::Connection conn;
  device::Session session;
  std::vector<std::uint8_t> image;       // this chip's copy (write, verify)
  std::optional<std::uint64_t> serial;   // the number patched into it
  // --- the outcome, written by the job's thread, read after it ended ---
  int code = kFailure;
  std::string message;  // the status line's text after the port's name
  std::optional<std::uint64_t> deviceSerial;
  std::optional<device::Error> deviceError;  // the error a device operation ended with
  std::string error;                         // what went wrong, in words
  std::string sha256;
  std::string output;  // the file written (read, download)
  double seconds = 0;
  std::atomic<bool> done{false};
};

// stderr for several threads: status lines above the progress lines, which are redrawn in
// place on a terminal.
class Board {
 public:
  Board(const std::vector<std::unique_ptr<Job>>& jobs, bool quiet, bool live) : jobs_(jobs), quiet_(quiet), live_(live) {}

  void status(const std::string& line, bool isError) {
    if (quiet_ && !isError) return;
    std::lock_guard lock(m_);
    erase();
    std::fprintf(stderr, "%s\n", line.c_str());
    draw();
    std::fflush(stderr);
  }
  void redraw() {
    std::lock_guard lock(m_);
    if (!live_) return;
    erase();
    draw();
    std::fflush(stderr);
  }
  void finish() {
    std::lock_guard lock(m_);
    erase();
    live_ = false;
    std::fflush(stderr);
  }

 private:
  void erase() {
    if (drawn_ > 0) std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
    drawn_ = 0;
  }
  void draw() {
    if (!live_ || quiet_) return;
    std::size_t width = 0;
    for (const auto& j : jobs_) width = std::max(width, j->name.size());
    for (const auto& j : jobs_) {
      if (j->done) continue;
      std::string line = j->name + std::string(width - j->name.size(), ' ') + "  " + j->face.progressText();
      // Kept to 79 columns, so a line never wraps and the redraw stays in place.
      if (line.size() > 79) line.resize(79);
      std::fprintf(stderr, "%s\033[K\n", line.c_str());
      ++drawn_;
    }
  }

  const std::vector<std::unique_ptr<Job>>& jobs_;
  std::mutex m_;
  bool quiet_;
  bool live_;
  int drawn_ = 0;
};

struct Plan {
  MultiOp op;
  device::Selection sel;
  std::string model;
  std::size_t size = 0;  // the chip's size
  const ChipArgs* args;
  const Common* common;
  std::vector<std::uint8_t> file;  // write, verify, upload: the file as read once (at most the target's size)
  std::uint64_t fileLength = 0;    // its whole length
  std::string fileSha;
  bool verify = true;
};

// One port, start to end, on its own thread.
void runJob(Job& j, const Plan& plan) {
  const auto t0 = Clock::now();
  const auto deviceFailed = [&](const device::Error& e) {
    j.deviceError = e;
    j.error = device::logText(device::LogLine::failure(e)) + " (" + device::describe(e) + ")";
    j.code = exitCodeOf(e);
  };
  const auto run = [&] {
    const bool chip = onChip(plan.op);
    const auto connected = device::bInfoClick(j.session, chip ? device::ConnectAs::Programmer : device::ConnectAs::Spy,
                                              j.port, plan.common->baud);
    if (interruptRequested()) return;
    if (!connected) return deviceFailed(connected.error());
    j.deviceSerial = connected->serial;
    const std::string serialText = std::to_string(connected->serial);
    const std::size_t size = chip ? plan.size : emulator::imageSize(connected->signature);
    switch (plan.op) {
      case MultiOp::ChipWrite:
      case MultiOp::ChipVerify: {
        j.sha256 = image::sha256Text(image::sha256(image::writtenImage(j.image, size)));
        if (plan.op == MultiOp::ChipWrite) {
          const auto written =
              programmer::writeImageToChip(j.session, plan.sel, j.image, {device::Phrase::Writing, plan.args->file});
          if (!written) return deviceFailed(written.error());
          if (!plan.verify) break;
        }
        const auto v = programmer::verifyChip(j.session, plan.sel, j.image,
                                             plan.common->file.truncate ? 0 : plan.fileLength,
                                             {device::Phrase::Verifying, plan.args->file});
        if (v.error) return deviceFailed(*v.error);
        if (!v.comparison.same()) {
          j.code = kMismatch;
          j.error = image::comparisonText(v.comparison);
          return;
        }
        break;
      }
      case MultiOp::ChipRead:
      case MultiOp::EmuDownload: {
        j.output = outputNameFor(plan.args->file, j.name, serialText);
        const auto read = plan.op == MultiOp::ChipRead
                              ? programmer::bReadEEClick(j.session, plan.sel, j.output, plan.common->file)
                              : [&] {
                                  emulator::downloadPrologue(j.session);
                                  return emulator::bDownloadClick(j.session, j.output, plan.common->file);
                                }();
        if (!read) return deviceFailed(read.error());
        j.sha256 = image::sha256Text(image::sha256(read.value()));
        break;
      }
      case MultiOp::ChipErase: {
        const auto c = programmer::bEraseClick(j.session, plan.sel);
        if (c.error) return deviceFailed(*c.error);
        if (!c.check.blank()) {
          j.code = kMismatch;
          j.error = image::blankCheckText(c.check);
          return;
        }
        break;
      }
      case MultiOp::EmuUpload: {
        if (!checkInput(
                [&j](const std::string& line, bool error) {
                  if (error) j.error = line;
                },
                plan.args->file, emulator::emulatorTarget(connected->signature), plan.common->file, InputUse::Write, "")) {
          j.code = kFile;
          return;
        }
        j.sha256 = plan.fileSha;
        emulator::uploadPrologue(j.session);
        const auto uploaded = emulator::bUploadClick(j.session, plan.args->file, plan.common->file);
        if (!uploaded) return deviceFailed(uploaded.error());
        break;
      }
    }
    j.code = kOk;
  };
  try {
    run();
  } catch (const files::FileError& e) {
    j.code = kFile;
    j.error = e.what();
  } catch (const std::exception& e) {
    j.code = kFailure;
    j.error = e.what();
  }
  if (interruptRequested() && j.code != kOk) {
    j.code = kInterrupted;
    j.error = "interrupted";
    j.deviceError.reset();
  }
  j.conn.closecom();
  j.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<std::string> expandPorts(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  std::vector<std::string> seen;  // the same device named twice (a link, a relative path) runs once
  const std::vector<std::string> listed = link::listPorts();
  const auto add = [&](std::string p) {
    // A name as `ports` shows it stands for its port, as with one -p.
    if (const int i = link::findPort(listed, p); i >= 0) p = listed[static_cast<std::size_t>(i)];
    std::error_code ec;
    std::string key = p.starts_with("rfc2217://") ? p : std::filesystem::weakly_canonical(p, ec).string();
    if (ec) key = p;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    out.push_back(p);
  };
  for (const auto& p : given) {
    if (p != "all") {
      add(p);
      continue;
    }
    for (const auto& port : listed)
      if (portKind(port) != PortKind::Other) add(port);
  }
  return out;
}

int usage(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return kUsage;
}

std::string secondsText(double s) {
  char t[32];
  std::snprintf(t, sizeof t, "%.2f s", s);
  return t;
}

}  // namespace

std::string shortPortName(const std::string& port) {
  std::string label = link::portLabel(port);
  for (const char* prefix : {"/dev/", "rfc2217://"})
    if (label.starts_with(prefix)) label.erase(0, std::char_traits<char>::length(prefix));
  return label;
}

std::string outputNameFor(const std::string& pattern, const std::string& port, const std::string& deviceSerial) {
  std::string safePort = port;
  std::replace_if(safePort.begin(), safePort.end(), [](char c) { return c == ':' || c == '/' || c == '\\'; }, '-');
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 6, "{port}") == 0) {
      out += safePort;
      i += 6;
    } else if (pattern.compare(i, 8, "{serial}") == 0) {
      out += deviceSerial;
      i += 8;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

void addProductionOptions(CLI::App* cmd, ProductionArgs& p, bool serials) {
  cmd->add_option("--log", p.log, "append one JSON line per chip to this production log");
  if (!serials) return;
  cmd->add_option("--serial-at", p.serialAt, "patch a serial number into each chip's image at this address (0x.. hex)");
  cmd->add_option("--serial-start", p.serialStart, "the first serial number (when --serial-file does not exist yet)");
  cmd->add_option("--serial-step", p.serialStep, "from one chip's number to the next")->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--serial-format", p.serialFormat, "le32, be32, le16, be16, ascii:N (N decimal digits), "
                                                     "mac:PREFIX (6 bytes, e.g. mac:02:00:00)")
      ->capture_default_str();
  cmd->add_option("--serial-file", p.serialFile, "keeps the next serial number between runs (locked while used)");
}

bool runsOnSeveral(const ProductionArgs& p) {
  return p.ports.size() > 1 || std::find(p.ports.begin(), p.ports.end(), "all") != p.ports.end() ||
         !p.log.empty() || p.serialAt || p.serialStart || !p.serialFile.empty();
}

int cmdMulti(const Common& c, const ProductionArgs& p, MultiOp op, const ChipArgs& a) {
  Plan plan{op, {}, a.model, 0, &a, &c, {}, 0, {}, a.verify};
  if (onChip(op)) {
    const auto m = findModel(a.model);
    if (!m) return usage("Unknown model \"" + a.model + "\"; `quillet-cli models` lists them.");
    plan.sel = {m->family, m->model, 0};
    plan.size = static_cast<std::size_t>(device::modelSize(m->family, m->model));
    plan.model = device::modelNames(m->family)[static_cast<std::size_t>(m->model)];
  }
  const std::vector<std::string> ports = expandPorts(p.ports);
  if (ports.empty()) {
    std::fprintf(stderr, "No USB serial port and no simulator found; name ports with -p.\n");
    return kPort;
  }
  const bool many = ports.size() > 1;
  if ((op == MultiOp::ChipRead || op == MultiOp::EmuDownload) && many &&
      a.file.find("{port}") == std::string::npos && a.file.find("{serial}") == std::string::npos)
    return usage("With several ports each needs a file of its own: put {port} or {serial} into the name "
                 "(e.g. -o chip-{port}.bin).");
  const bool serials = p.serialAt || p.serialStart || !p.serialFile.empty();
  if (serials && op != MultiOp::ChipWrite) return usage("Serial numbers are for chip write.");
  if (serials && !p.serialAt) return usage("--serial-start and --serial-file need --serial-at ADDRESS.");
  if (serials && !p.serialStart && p.serialFile.empty())
    return usage("--serial-at needs --serial-start N or --serial-file FILE.");
  const auto format = parseSerialFormat(p.serialFormat);
  if (!format) return usage("Unknown --serial-format \"" + p.serialFormat + "\".");
  if (p.serialAt && (*p.serialAt > plan.size || format->size() > plan.size - *p.serialAt))
    return usage("The serial number does not fit in the " + plan.model + " at that address.");

  // The input, checked against the target and read once for every port. The emulator's size
  // is known only once each device answers: checked there again.
  if (op == MultiOp::ChipWrite || op == MultiOp::ChipVerify || op == MultiOp::EmuUpload) {
    const image::Target target = op == MultiOp::EmuUpload ? emulator::emulatorTarget(link::SIGNATURE_2K)
                                                          : programmer::chipTarget(plan.sel);
    const InputSay say = [&c](const std::string& line, bool error) {
      if (error || !c.quiet) std::fprintf(stderr, "%s\n", line.c_str());
    };
    const InputUse use = op == MultiOp::ChipWrite ? InputUse::Write : InputUse::Compare;
    const char* emptyHint = op == MultiOp::ChipWrite ? "; to erase a chip use `quillet-cli chip erase`" : "";
    if (!checkInput(say, a.file, target, c.file, use, emptyHint)) return kFile;
    try {
      const image::TargetImage file = image::readImageFor(a.file, target, c.file);
      plan.file = file.bytes;
      plan.fileLength = file.length;
    } catch (const files::FileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kFile;
    }
    plan.fileSha = image::sha256Text(image::sha256(plan.file));
  }
  std::unique_ptr<ProductionLog> log;
  if (!p.log.empty()) {
    try {
      log = std::make_unique<ProductionLog>(p.log);
    } catch (const files::FileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kFile;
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
  for (auto& j : jobs) j->image = plan.file;

  // Serial numbers: taken for every chip before any is written, since they run at once.
  SerialBlock block{p.serialStart.value_or(0), p.serialStep, jobs.size()};
  if (serials) {
    try {
      if (!p.serialFile.empty()) block = reserveSerials(p.serialFile, block.first, block.step, block.count);
    } catch (const files::FileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kFile;
    }
    if (block.at(jobs.size() - 1) > format->maxValue()) {
      if (!p.serialFile.empty()) settleSerials(p.serialFile, block, {});
      return usage("Serial number " + std::to_string(block.at(jobs.size() - 1)) + " does not fit in " +
                   p.serialFormat + ".");
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i]->serial = block.at(i);
      patchSerial(jobs[i]->image, static_cast<std::size_t>(*p.serialAt), *format, block.at(i), plan.size);
    }
  }

  // Every connection is watched before any thread runs, so Ctrl+C reaches each of them.
  for (auto& j : jobs) watchConnection(j->conn);
  Board board(jobs, c.quiet, !c.quiet && stderrIsTerminal());
  if (!c.quiet) {
    std::string names;
    for (const auto& j : jobs) names += " " + j->name;
    board.status(std::string(onChip(op) ? "chip " : "emu ") + opName(op) + " on " + std::to_string(jobs.size()) +
                     " ports:" + names,
                 false);
  }
  std::mutex doneM;
  std::condition_variable doneCv;
  std::size_t finished = 0;
  std::vector<std::thread> threads;
  for (auto& jp : jobs) {
    threads.emplace_back([&, j = jp.get()] {
      runJob(*j, plan);
      std::string line = j->name + ": " + resultName(j->code);
      if (j->serial) line += ", serial " + serialText(*format, *j->serial);
      if (!j->output.empty() && j->code == kOk) line += ", " + j->output;
      if (!j->error.empty()) line += ": " + j->error;
      line += " (" + secondsText(j->seconds) + ")";
      j->done = true;
      board.status(line, j->code != kOk);
      if (log) {
        ChipRecord r;
        r.time = utcNow();
        r.port = j->port;
        r.deviceSerial = j->deviceSerial;
        r.model = onChip(op) ? plan.model : "emulator";
        r.operation = opName(op);
        r.imageSha256 = j->sha256;
        if (j->serial) r.serial = serialText(*format, *j->serial);
        r.result = resultName(j->code);
        if (j->deviceError) r.errorNumber = j->deviceError->logNumber();
        r.error = j->error;
        r.seconds = j->seconds;
        try {
          log->append(r);
        } catch (const files::FileError& e) {
          board.status(j->name + ": " + e.what(), true);
          if (j->code == kOk) j->code = kFile;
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
    for (const auto& j : jobs) verified.push_back(j->code == kOk);
    try {
      const std::uint64_t next = settleSerials(p.serialFile, block, verified);
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (verified[i] || !serialUsedUp(block, i, next)) continue;
        // A failed chip's number below a verified one's cannot go back: logged as skipped.
        board.status(jobs[i]->name + ": serial " + serialText(*format, block.at(i)) + " skipped", false);
        if (log) {
          ChipRecord r;
          r.time = utcNow();
          r.port = jobs[i]->port;
          r.deviceSerial = jobs[i]->deviceSerial;
          r.model = plan.model;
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
      for (auto& j : jobs)
        if (j->code == kOk) j->code = kFile;
    }
  }

  // The first kind of failure in the exit-code table's order.
  int rc = kOk;
  for (const auto& j : jobs)
    if (j->code != kOk && (rc == kOk || j->code < rc)) rc = j->code;

  if (c.json) {
    Json list = Json::array();
    for (const auto& j : jobs) {
      Json e = {{"port", j->port},
                {"name", j->name},
                {"device_serial", j->deviceSerial ? Json(*j->deviceSerial) : Json(nullptr)},
                {"result", resultName(j->code)},
                {"exit_code", j->code},
                {"seconds", j->seconds}};
      if (j->serial) e["serial"] = serialText(*format, *j->serial);
      if (!j->sha256.empty()) e["sha256"] = j->sha256;
      if (!j->output.empty()) e["file"] = j->output;
      // A device's error as the one-port commands give it; any other failure in words.
      if (j->deviceError) e["error"] = errorJson(*j->deviceError);
      else if (!j->error.empty()) e["error"] = j->error;
      list.push_back(e);
    }
    const std::string text = list.dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else if (!c.quiet) {
    std::size_t w = 4;
    for (const auto& j : jobs) w = std::max(w, j->name.size());
    std::string table;
    char row[256];
    std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8s\n", static_cast<int>(w), "PORT", "DEVICE", "RESULT", "SECONDS");
    table += row;
    for (const auto& j : jobs) {
      std::snprintf(row, sizeof row, "%-*s  %-12s  %-12s  %8.2f\n", static_cast<int>(w), j->name.c_str(),
                    j->deviceSerial ? std::to_string(*j->deviceSerial).c_str() : "-", resultName(j->code), j->seconds);
      table += row;
    }
    std::fputs(table.c_str(), stderr);
  }
  return rc;
}

}  // namespace quillet::cli
