#include "cli/commands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>
#include <vector>

#include "cli/device_run.h"
#include "cli/image_commands.h"
#include "cli/platform.h"
#include "cli/terminal_face.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "files/bin_file.h"
#include "files/whole_file.h"
#include "image/compare.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/session_file.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::cli {

void writeStdout(const std::string& text) { files::writeStandardOutput(text.data(), text.size()); }

int answer(const std::string& text) {
  try {
    writeStdout(text);
  } catch (const files::FileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kFile;
  }
  return kOk;
}

nlohmann::json errorJson(const device::Error& e) {
  nlohmann::json j = {{"name", e.name()}, {"number", e.logNumber()}, {"meaning", device::meaning(e.code)}};
  if (const std::string why = device::openReason(e); !why.empty()) j["reason"] = why;
  return j;
}

int exitCodeOf(const device::Error& e) {
  switch (e.code) {
    case device::ErrorCode::NoPortNamed:
    case device::ErrorCode::BadSpeed:
    case device::ErrorCode::PortNotOpened: return kPort;
    default: return kDevice;
  }
}

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

// Ctrl+C and the termination request. In a run the first one stops it through the stop
// handshake; any other ends the operation at once: the port is woken, every later read and
// wait comes back empty, and the command closes the port and leaves.
struct SignalState {
  std::mutex m;
  std::condition_variable cv;
  bool stopAsked = false;
  std::atomic<bool> inRun{false};
  std::atomic<bool> interrupted{false};
  std::vector<link::Connection*> conns;  // every open connection (several with -p given more than once); under m
  std::vector<TerminalFace*> faces;      // the faces of those that have one; under m
};

SignalState& signals() {
  static SignalState s;
  return s;
}

void onSignal(int count) {
  SignalState& s = signals();
  std::lock_guard lock(s.m);
  s.stopAsked = true;
  s.cv.notify_all();
  if (s.inRun && count == 1) return;
  s.interrupted = true;
  // What the operations log from here comes of the abort, not of the device.
  for (TerminalFace* f : s.faces) f->muteOperation();
  for (link::Connection* c : s.conns) c->abort();
  if (s.conns.empty()) std::_Exit(kInterrupted);  // nothing open, nothing half-written
}


// "-o -": the standard output.
bool isStdout(const std::string& path) { return path == "-"; }

TerminalFace::Options faceOptions(const Common& c) {
  return {c.quiet, !c.quiet && stderrIsTerminal()};
}

std::string kindName(PortKind k) {
  switch (k) {
    case PortKind::Usb: return "usb";
    case PortKind::Simulator: return "simulator";
    case PortKind::Other: return "serial";
  }
  return "serial";
}


// One connection to the device for the life of a command.
class Cli {
 public:
  explicit Cli(const Common& c, TerminalFace::DataSink data = writeStdout)
      : common(c),
        face(faceOptions(c), std::move(data)),
        conn(recordingOpener(c, recorder, recordError)),
        session(conn, face) {
    watchConnection(conn, &face);
  }
  ~Cli() {
    conn.closecom();
    if (recorder && !recorder->failure().empty()) face.sayError("The session record stopped: " + recorder->failure());
    unwatchConnection(conn, &face);
  }
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  int connect(ConnectAs as) {
    if (!recordError.empty()) {
      face.sayError(recordError);
      return kFile;
    }
    std::string port = common.port;
    if (port.empty()) {
      if (const int rc = pickPort(port)) return rc;
    } else {
      // -p takes what `ports` shows as well as a path.
      const auto all = link::listPorts();
      if (const int i = link::findPort(all, port); i >= 0) port = all[static_cast<std::size_t>(i)];
    }
    const device::Result<device::DeviceInfo> r = device::bInfoClick(session, as, port, common.baud);
    if (signals().interrupted) return interruptedExit();
    if (!r) {
      // The reason on a line of its own: scripts and the Windows tests read it there.
      if (r.error().code == device::ErrorCode::PortNotOpened)
        face.sayError("Cannot open " + port + ": " + device::openReason(r.error()) + ".");
      return failed(r.error());
    }
    return kOk;
  }

  // After an operation that ended with err (none: it went well): how it went.
  int outcome(const std::optional<device::Error>& err) {
    if (!err && !signals().interrupted) face.sayTransferSummary();
    face.showBytes(false);
    if (signals().interrupted) return interruptedExit();
    return err ? failed(*err) : kOk;
  }
  template <class T>
  int outcome(const device::Result<T>& r) {
    return outcome(r.failure());
  }

  // A device operation failed: its exit code, and with --json the error on stdout.
  int failed(const device::Error& e) {
    const int rc = exitCodeOf(e);
    if (!common.json) return rc;
    const int out = answer(Json{{"error", errorJson(e)}}.dump(2) + "\n");
    return out != kOk ? out : rc;
  }

  int fileError(const files::FileError& e) {
    face.showBytes(false);
    face.sayError(e.what());
    return kFile;
  }

  const Common& common;
  TerminalFace face;
  std::shared_ptr<link::SessionRecorder> recorder;  // with --record
  std::string recordError;                           // why --record's file could not be made
  link::Connection conn;
  device::Session session;
  // What the command is writing, for the message when Ctrl+C ends it at once.
  enum class Writing { Nothing, Chip, Emulator } writing = Writing::Nothing;

 private:
  int interruptedExit() {
    // Ended at once in the middle of a write: what was sent stays.
    switch (writing) {
      case Writing::Chip: face.sayError("Interrupted. The chip is now partly written."); break;
      case Writing::Emulator: face.sayError("Interrupted. The emulator now holds part of the image."); break;
      case Writing::Nothing: face.sayError("Interrupted."); break;
    }
    return kInterrupted;
  }

  // The one port that is a USB serial device or an announced simulator.
  int pickPort(std::string& port) {
    const auto all = link::listPorts();
    std::vector<std::string> fit;
    for (const auto& p : all)
      if (portKind(p) != PortKind::Other) fit.push_back(p);
    if (fit.size() == 1) {
      port = fit.front();
      return kOk;
    }
    face.sayError(fit.empty() ? "No USB serial port and no simulator found; name a port with -p."
                              : "Several ports to choose from; name one with -p.");
    for (const auto& p : all) face.sayError("  " + link::portLabel(p) + "  (" + kindName(portKind(p)) + ")");
    return kPort;
  }
};

std::optional<ModelChoice> modelOrComplain(const std::string& typed, std::optional<int> family) {
  const auto m = findModel(typed);
  if (!m) {
    const auto near = nearMisses(typed, allModelNames());
    if (near.empty())
      std::fprintf(stderr, "Unknown model \"%s\"; `quillet-cli models` lists them.\n", typed.c_str());
    else
      std::fprintf(stderr, "Unknown model \"%s\"; did you mean %s?\n", typed.c_str(), alternatives(near, "\"").c_str());
    return std::nullopt;
  }
  if (family && m->family != *family) {
    const auto familyName = [](int f) {
      return std::string(f == device::kFamilyI2C ? "an " : "a ") + device::ee_family[static_cast<std::size_t>(f)];
    };
    std::fprintf(stderr, "\"%s\" is %s model; this command needs %s model (`quillet-cli models` lists them).\n",
                 typed.c_str(), familyName(m->family).c_str(), familyName(*family).c_str());
    return std::nullopt;
  }
  return m;
}

// The chip's bytes as last read or written, as the command's summary: the checksums on
// stderr, or with --json one document on stdout.
int chipSummary(Cli& cli, std::span<const std::uint8_t> chip, const image::Comparison* verified = nullptr) {
  if (!cli.common.json) {
    cli.face.say(checksumLine(chip));
    return kOk;
  }
  Json doc = checksumJson(chip);
  if (verified) doc.update(comparisonJson(*verified, "file", "chip"));
  return answer(doc.dump(2) + "\n");
}

// checkInput's lines on the command's face: errors always, the --truncate note unless quiet.
InputSay sayTo(TerminalFace& face) {
  return [&face](const std::string& line, bool error) { error ? face.sayError(line) : face.say(line); };
}

constexpr const char* kChipEmptyHint = "; to erase a chip use `quillet-cli chip erase`";

// Reads the chip with the Read button's exchange and compares it with the file as the chip
// holds it once written: the window's Verify, through the same code.
int verifyChip(Cli& cli, const device::Selection& sel, const ChipArgs& a, const image::FileOptions& options) {
  cli.writing = Cli::Writing::Nothing;
  cli.face.showBytes(true);
  programmer::Verification v;
  try {
    v = programmer::bVerifyClick(cli.session, sel, a.file, options);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  // The differences belong under the "Differs:" line, before the transfer's summary.
  if (!v.error)
    for (const auto& line : differenceLines(v.comparison, a.maxDiffs, "file", "chip")) cli.face.say(line);
  if (const int rc = cli.outcome(v.error)) return rc;
  if (const int rc = chipSummary(cli, v.chip, &v.comparison)) return rc;
  return v.comparison.same() ? kOk : kMismatch;
}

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

int run(const Common& c, const RunArgs& a, bool sniff) {
  const auto m = modelOrComplain(a.model, sniff ? device::kFamilyI2C : device::kFamilyMicrowire);
  if (!m) return kUsage;
  // Trace lines or the capture: stdout, or a file that appears whole when the run ends (a
  // device or FIFO gets them as they come).
  std::unique_ptr<files::WholeFileWriter> file;
  try {
    file = a.output.empty() || isStdout(a.output)
               ? std::make_unique<files::WholeFileWriter>(files::WholeFileWriter::StandardOutput{})
               : std::make_unique<files::WholeFileWriter>(a.output);
  } catch (const files::FileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kFile;
  }
  // A write that fails (a full disk, a reader that went away) stops the run through the stop
  // handshake, as Ctrl+C does; later lines are dropped.
  std::mutex failedMutex;
  std::optional<std::string> failed;
  const TerminalFace::DataSink out = [&](const std::string& text) {
    std::lock_guard lock(failedMutex);
    if (failed) return;
    try {
      file->write(text.data(), text.size());
    } catch (const files::FileError& e) {
      failed = e.what();
      SignalState& s = signals();
      std::lock_guard stop(s.m);
      s.stopAsked = true;
      s.cv.notify_all();
    }
  };
  int rc = kOk;
  {
    const device::Selection sel{m->family, m->model, !sniff && a.trace ? 1 : 0};
    const auto snif = std::make_unique<emulator::SniffCapture>();
    Cli cli(c, out);
    rc = cli.connect(ConnectAs::Spy);
    SignalState& s = signals();
    if (rc == kOk) {
      // From here a first Ctrl+C asks for the stop handshake, also while the start runs.
      s.inRun = true;
      rc = cli.outcome(emulator::bStartClick(cli.session, sel, *snif));
    }
    if (rc == kOk) {
      const auto deadline = a.forSeconds ? std::chrono::steady_clock::now() + runDuration(*a.forSeconds)
                                         : std::chrono::steady_clock::time_point::max();
      std::int32_t shown = 0;
      bool cr = false;
      bool askedByUser = false;
      // The sniffer's text is shown as it grows, ten times a second.
      const auto step = sniff ? std::chrono::milliseconds(100) : std::chrono::hours(24);
      while (true) {
        {
          std::unique_lock lock(s.m);
          askedByUser = s.stopAsked;
          if (s.stopAsked || std::chrono::steady_clock::now() >= deadline) break;
          s.cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + step));
        }
        if (sniff) streamCapture(*snif, shown, cr, out);
      }
      std::optional<device::Error> err;
      {
        const StopNotice notice(cli.face, cli.conn, askedByUser);
        err = emulator::bStartClick(cli.session, sel, *snif).failure();
      }
      if (sniff) streamCapture(*snif, shown, cr, out);
      rc = cli.outcome(err);
    }
    s.inRun = false;
    // Under the sink's lock no face is called: the trace thread takes them the other way round.
    std::optional<std::string> problem;
    {
      std::lock_guard lock(failedMutex);
      if (failed) {
        problem = failed;
      } else if (rc != kInterrupted) {
        try {
          file->commit();
        } catch (const files::FileError& e) {
          problem = e.what();
        }
      }
    }
    if (problem) {
      cli.face.sayError(*problem);
      if (rc == kOk) rc = kFile;
    }
  }
  return rc;
}

}  // namespace

void installSignalWatch() { watchStopSignals(onSignal); }

void watchConnection(link::Connection& c, TerminalFace* face) {
  std::lock_guard lock(signals().m);
  signals().conns.push_back(&c);
  if (face) signals().faces.push_back(face);
  if (signals().interrupted) c.abort();  // came after the request: ends at once too
}

void unwatchConnection(link::Connection& c, TerminalFace* face) {
  std::lock_guard lock(signals().m);
  std::erase(signals().conns, &c);
  std::erase(signals().faces, face);
}

bool interruptRequested() { return signals().interrupted; }

int cmdPorts(const Common& c) {
  const auto ports = link::listPorts();
  if (c.json) {
    Json list = Json::array();
    for (const auto& p : ports) list.push_back({{"name", p}, {"kind", kindName(portKind(p))}});
    return answer(Json{{"ports", list}}.dump(2) + "\n");
  }
  if (ports.empty() && !c.quiet) std::fprintf(stderr, "No serial ports found.\n");
  // By the name -p takes; an announced simulator's link path after it.
  std::string text;
  for (const auto& p : ports) {
    const std::string label = link::portLabel(p);
    text += label + "  " + kindName(portKind(p)) + (label != p ? "  " + p : "") + "\n";
  }
  return answer(text);
}

int cmdModels(const Common& c) {
  Json list = Json::array();
  std::string text;
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    const auto names = device::modelNames(family);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto size = device::modelSize(family, static_cast<int>(i));
      const char* fam = device::ee_family[static_cast<std::size_t>(family)];
      list.push_back({{"family", fam}, {"model", names[i]}, {"size", size}});
      char line[64];
      std::snprintf(line, sizeof line, "%-10s %-12s %7d\n", fam, names[i].c_str(), static_cast<int>(size));
      text += line;
    }
  }
  return answer(c.json ? Json{{"models", list}}.dump(2) + "\n" : text);
}

int cmdInfo(const Common& c) {
  Cli cli(c);
  cli.face.hideLines(true);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  const device::DeviceInfo info = cli.session.device();
  const std::string& version = info.version;
  const std::string serial = std::to_string(info.serial);
  const bool full = info.kind == device::DeviceKind::Full;
  const std::uint32_t sig = info.signature;
  char sigHex[8];
  std::snprintf(sigHex, sizeof sigHex, "%06X", static_cast<unsigned>(sig));
  const auto emuBytes = emulator::imageSize(sig);
  if (c.json) {
    Json doc = {{"version", version},
                {"kind", full ? "full" : "programmer-only"},
                {"serial", info.serial},
                {"signature", sigHex}};
    if (full) doc["emulator_bytes"] = emuBytes;
    return answer(doc.dump(2) + "\n");
  } else {
    std::string text = "Version:         " + version + "\n" +
                       "Kind:            " + (full ? "emulator, sniffer and programmer" : "programmer only") + "\n" +
                       "Serial number:   " + serial + "\n" + "Signature:       " + sigHex + "\n";
    if (full) text += "Emulator memory: " + std::to_string(emuBytes) + " bytes\n";
    return answer(text);
  }
}

int cmdChipRead(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  image::FileOptions options = c.file;
  options.standardOutput = isStdout(a.file);
  if (options.standardOutput && c.json) {
    std::fprintf(stderr, "-o - and --json both write to the standard output; give the image a file name.\n");
    return kUsage;
  }
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  cli.face.showBytes(true);
  try {
    const auto read = programmer::bReadEEClick(cli.session, sel, a.file, options);
    if (const int rc = cli.outcome(read)) return rc;
    return chipSummary(cli, read.value());
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdChipWrite(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (!checkInput(sayTo(cli.face), a.file, programmer::chipTarget(sel), c.file, InputUse::Write, kChipEmptyHint)) return kFile;
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  cli.writing = Cli::Writing::Chip;
  cli.face.showBytes(true);
  std::optional<device::Result<programmer::Image>> written;
  try {
    written.emplace(programmer::bWriteEEClick(cli.session, sel, a.file, c.file));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  if (const int rc = cli.outcome(*written); rc != kOk) return rc;
  if (!a.verify) return chipSummary(cli, written->value());
  return verifyChip(cli, sel, a, c.file);
}

int cmdChipVerify(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (!checkInput(sayTo(cli.face), a.file, programmer::chipTarget(sel), c.file, InputUse::Compare, "; nothing to compare")) return kFile;
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  return verifyChip(cli, sel, a, c.file);
}

int cmdEmuUpload(const Common& c, const std::string& path) {
  Cli cli(c);
  // A file that cannot fit any emulator fails before the port opens; its length is checked
  // once the device has told how much memory it has.
  const auto fits = [&](std::uint32_t signature, InputUse use) {
    return checkInput(sayTo(cli.face), path, emulator::emulatorTarget(signature), c.file, use, "");
  };
  if (!fits(link::SIGNATURE_2K, InputUse::Compare)) return kFile;
  if (const int rc = cli.connect(ConnectAs::Spy)) return rc;
  if (!fits(cli.session.device().signature, InputUse::Write)) return kFile;
  cli.writing = Cli::Writing::Emulator;
  cli.face.showBytes(true);
  try {
    emulator::uploadPrologue(cli.session);
    return cli.outcome(emulator::bUploadClick(cli.session, path, c.file));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdEmuDownload(const Common& c, const std::string& path) {
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Spy)) return rc;
  cli.face.showBytes(true);
  try {
    emulator::downloadPrologue(cli.session);
    image::FileOptions options = c.file;
    options.standardOutput = isStdout(path);
    return cli.outcome(emulator::bDownloadClick(cli.session, path, options));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

link::PortOpener recordingOpener(const Common& c, std::shared_ptr<link::SessionRecorder>& recorder,
                           std::string& recordError) {
  if (c.record.empty()) return link::systemPortOpener();
  recorder = std::make_shared<link::SessionRecorder>(link::programName("quillet-cli"));
  try {
    recorder->start(c.record);
  } catch (const files::FileError& e) {
    recordError = e.what();
  }
  return link::observedOpener(link::systemPortOpener(), recorder);
}

bool checkInput(const InputSay& say, const std::string& path, const image::Target& target,
                const image::FileOptions& options, InputUse use, const std::string& emptyHint) {
  image::TargetImage file;
  try {
    file = image::readImageFor(path, target, options);
  } catch (const files::FileError& e) {
    say(e.what(), true);
    return false;
  }
  if (file.length == 0) {
    say("The file \"" + path + "\" is empty" + emptyHint + ".", true);
    return false;
  }
  if (!file.longer(target) || use == InputUse::Compare) return true;
  const std::string sizes = "The file \"" + path + "\" has " + std::to_string(file.length) + " bytes; " +
                            target.name + " holds " + std::to_string(target.size) + ".";
  if (!options.truncate) {
    say(sizes + " Give --truncate to write its first " + std::to_string(target.size) + " bytes.", true);
    return false;
  }
  say(sizes + " Writing its first " + std::to_string(target.size) + " bytes (--truncate).", false);
  return true;
}

int withChip(const Common& c, const std::string& model,
             const std::function<int(DeviceRun&, const device::Selection&)>& body) {
  const auto m = modelOrComplain(model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  DeviceRun run{cli.session, cli.face, [&cli](const std::optional<device::Error>& err) { return cli.outcome(err); }};
  try {
    return body(run, sel);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int withEmulator(const Common& c, const std::function<int(DeviceRun&)>& body) {
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Spy)) return rc;
  DeviceRun run{cli.session, cli.face, [&cli](const std::optional<device::Error>& err) { return cli.outcome(err); }};
  try {
    return body(run);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdEmuRun(const Common& c, const RunArgs& a) { return run(c, a, false); }

int cmdSniff(const Common& c, const RunArgs& a) { return run(c, a, true); }

}  // namespace quillet::cli
