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
#include "image/compare.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::cli {

namespace {

using device::Button;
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
  for (link::Connection* c : s.conns) c->abort();
  if (s.conns.empty()) std::_Exit(kInterrupted);  // nothing open, nothing half-written
}

void writeStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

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
      : common(c), face(faceOptions(c), std::move(data)), conn(link::systemPortOpener()), session(conn, face) {
    watchConnection(conn);
  }
  ~Cli() {
    conn.closecom();
    unwatchConnection(conn);
  }
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  int connect(Button button, int family) {
    std::string port = common.port;
    if (port.empty()) {
      if (const int rc = pickPort(port)) return rc;
    }
    face.setOperation(Operation::Connect);
    const int err = device::bInfoClick(session, button, port, common.baud, family);
    if (signals().interrupted) return interruptedExit();
    if (err != 0) {
      if (err != 100) return kDevice;
      face.sayError("Cannot open " + port + ": " + whyNotOpened() + ".");
      return kPort;
    }
    return kOk;
  }

  // After an operation that returned err: how it went.
  int outcome(int err) {
    face.showBytes(false);
    if (signals().interrupted) return interruptedExit();
    return err != 0 ? kDevice : kOk;
  }

  int fileError(const files::FileError& e) {
    face.showBytes(false);
    face.sayError(e.what());
    return kFile;
  }

  // The system's reason, worded for a person where the system's own words mislead (Windows
  // calls a port another program holds "Access is denied").
  std::string whyNotOpened() const {
    switch (conn.openErrorKind()) {
      case link::OpenFailureKind::Busy: return "the port is busy (another program has it open)";
      case link::OpenFailureKind::NotAPort: return "not a serial port";
      case link::OpenFailureKind::Other: break;
    }
    // Opened, then refused the line settings or timeouts.
    return conn.openError().empty() ? "the port refused its settings" : conn.openError();
  }

  const Common& common;
  TerminalFace face;
  link::Connection conn;
  device::Session session;

 private:
  int interruptedExit() {
    face.sayError("Interrupted.");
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
    for (const auto& p : all) face.sayError("  " + p + "  (" + kindName(portKind(p)) + ")");
    return kPort;
  }
};

std::optional<ModelChoice> modelOrComplain(const std::string& typed, std::optional<int> family) {
  const auto m = findModel(typed);
  if (!m) {
    std::fprintf(stderr, "Unknown model \"%s\"; `quillet-cli models` lists them.\n", typed.c_str());
    return std::nullopt;
  }
  if (family && m->family != *family) {
    std::fprintf(stderr, "\"%s\" is not a %s model.\n", typed.c_str(), device::ee_family[static_cast<std::size_t>(*family)]);
    return std::nullopt;
  }
  return m;
}

// An image file read whole before the device is touched, so a bad path or a broken record
// fails early.
std::optional<std::vector<std::uint8_t>> readInput(const std::string& path, std::size_t limit,
                                                    const image::FileOptions& options) {
  std::vector<std::uint8_t> bytes(limit, 0xFF);
  try {
    bytes.resize(image::readImage(path, bytes.data(), limit, options));
  } catch (const files::FileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return std::nullopt;
  }
  return bytes;
}

// The chip's bytes as last read or written, as the command's summary: the checksums on
// stderr, or with --json one document on stdout.
void chipSummary(Cli& cli, const device::Selection& sel, const image::Comparison* verified = nullptr) {
  const std::span<const std::uint8_t> chip{cli.conn.imageBuf(),
                                           static_cast<std::size_t>(device::modelSize(sel.family, sel.model))};
  if (!cli.common.json) {
    cli.face.say(checksumLine(chip));
    return;
  }
  Json doc = checksumJson(chip);
  if (verified) doc.update(comparisonJson(*verified, "file", "chip"));
  writeStdout(doc.dump(2) + "\n");
}

// Reads the chip with the Read button's exchange and compares it with the file as the chip
// holds it once written: the window's Verify, through the same code.
int verifyChip(Cli& cli, const device::Selection& sel, const ChipArgs& a, const image::FileOptions& options) {
  cli.face.setOperation(Operation::ChipRead);
  cli.face.showBytes(true);
  programmer::Verification v;
  try {
    v = programmer::bVerifyClick(cli.session, sel, a.file, options);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  if (const int rc = cli.outcome(v.error)) return rc;
  for (const auto& line : differenceLines(v.comparison, a.maxDiffs, "file", "chip")) cli.face.say(line);
  chipSummary(cli, sel, &v.comparison);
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

int run(const Common& c, const RunArgs& a, bool sniff) {
  const auto m = modelOrComplain(a.model, sniff ? device::kFamilyI2C : device::kFamilyMicrowire);
  if (!m) return kUsage;
  std::FILE* file = stdout;
  if (!a.output.empty() && !(file = std::fopen(a.output.c_str(), "wb"))) {
    std::perror(a.output.c_str());
    return kFile;
  }
  const TerminalFace::DataSink out = [file](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  };
  int rc = kOk;
  {
    const device::Selection sel{m->family, m->model, !sniff && a.trace ? 1 : 0};
    const auto snif = std::make_unique<emulator::SniffCapture>();
    Cli cli(c, out);
    rc = cli.connect(Button::bInfo, sel.family);
    SignalState& s = signals();
    if (rc == kOk) {
      // From here a first Ctrl+C asks for the stop handshake, also while the start runs.
      s.inRun = true;
      cli.face.setOperation(Operation::RunStart);
      rc = cli.outcome(emulator::bStartClick(cli.session, sel, *snif));
    }
    if (rc == kOk) {
      const auto deadline = a.forSeconds ? std::chrono::steady_clock::now() +
                                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(*a.forSeconds))
                                         : std::chrono::steady_clock::time_point::max();
      std::int32_t shown = 0;
      bool cr = false;
      // The sniffer's text is shown as it grows, ten times a second.
      const auto step = sniff ? std::chrono::milliseconds(100) : std::chrono::hours(24);
      while (true) {
        {
          std::unique_lock lock(s.m);
          if (s.stopAsked || std::chrono::steady_clock::now() >= deadline) break;
          s.cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + step));
        }
        if (sniff) streamCapture(*snif, shown, cr, out);
      }
      cli.face.setOperation(sniff ? Operation::SniffStop : Operation::EmuStop);
      const int err = emulator::bStartClick(cli.session, sel, *snif);
      if (sniff) streamCapture(*snif, shown, cr, out);
      rc = cli.outcome(err);
    }
    s.inRun = false;
  }
  if (file != stdout && std::fclose(file) != 0 && rc == kOk) {
    std::perror(a.output.c_str());
    rc = kFile;
  }
  return rc;
}

}  // namespace

void installSignalWatch() { watchStopSignals(onSignal); }

void watchConnection(link::Connection& c) {
  std::lock_guard lock(signals().m);
  signals().conns.push_back(&c);
  if (signals().interrupted) c.abort();  // came after the request: ends at once too
}

void unwatchConnection(link::Connection& c) {
  std::lock_guard lock(signals().m);
  std::erase(signals().conns, &c);
}

bool interruptRequested() { return signals().interrupted; }

int cmdPorts(const Common& c) {
  const auto ports = link::listPorts();
  if (c.json) {
    Json list = Json::array();
    for (const auto& p : ports) list.push_back({{"name", p}, {"kind", kindName(portKind(p))}});
    writeStdout(Json{{"ports", list}}.dump(2) + "\n");
    return kOk;
  }
  if (ports.empty() && !c.quiet) std::fprintf(stderr, "No serial ports found.\n");
  for (const auto& p : ports) writeStdout(p + "  " + kindName(portKind(p)) + "\n");
  return kOk;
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
  writeStdout(c.json ? Json{{"models", list}}.dump(2) + "\n" : text);
  return kOk;
}

int cmdInfo(const Common& c) {
  Cli cli(c);
  cli.face.hideLines(true);
  if (const int rc = cli.connect(Button::bInfoProg, device::kFamilyMicrowire)) return rc;
  const std::string version = cli.face.lineAfter("SW Version: ").value_or("");
  const std::string serial = cli.face.lineAfter("Device Serial Number: ").value_or("0");
  const bool full = version.find("eee ") != std::string::npos;
  const std::uint32_t sig = cli.conn.chipSignature;
  char sigHex[8];
  std::snprintf(sigHex, sizeof sigHex, "%06X", static_cast<unsigned>(sig));
  const auto emuBytes = emulator::imageSize(sig);
  if (c.json) {
    Json doc = {{"version", version},
                {"kind", full ? "full" : "programmer-only"},
                {"serial", std::stoull(serial)},
                {"signature", sigHex}};
    if (full) doc["emulator_bytes"] = emuBytes;
    writeStdout(doc.dump(2) + "\n");
  } else {
    std::string text = "Version:         " + version + "\n" +
                       "Kind:            " + (full ? "emulator, sniffer and programmer" : "programmer only") + "\n" +
                       "Serial number:   " + serial + "\n" + "Signature:       " + sigHex + "\n";
    if (full) text += "Emulator memory: " + std::to_string(emuBytes) + " bytes\n";
    writeStdout(text);
  }
  return kOk;
}

int cmdChipRead(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfoProg, sel.family)) return rc;
  cli.face.setOperation(Operation::ChipRead);
  cli.face.showBytes(true);
  try {
    if (const int rc = cli.outcome(programmer::bReadEEClick(cli.session, sel, a.file, c.file))) return rc;
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  chipSummary(cli, sel);
  return kOk;
}

int cmdChipWrite(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  if (!readInput(a.file, link::kImageBufSize, c.file)) return kFile;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfoProg, sel.family)) return rc;
  cli.face.setOperation(Operation::ChipWrite);
  cli.face.showBytes(true);
  int err = 0;
  try {
    err = programmer::bWriteEEClick(cli.session, sel, a.file, c.file);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  if (const int rc = cli.outcome(err); rc != kOk) return rc;
  if (!a.verify) {
    chipSummary(cli, sel);
    return kOk;
  }
  return verifyChip(cli, sel, a, c.file);
}

int cmdChipVerify(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  if (!readInput(a.file, link::kImageBufSize, c.file)) return kFile;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfoProg, sel.family)) return rc;
  return verifyChip(cli, sel, a, c.file);
}

int cmdEmuUpload(const Common& c, const std::string& path) {
  const auto file = readInput(path, link::kImageBufSize, c.file);
  if (!file) return kFile;
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfo, device::kFamilyMicrowire)) return rc;
  const std::size_t room = emulator::imageSize(cli.conn.chipSignature);
  if (file->size() > room)
    cli.face.say("The emulator holds " + std::to_string(room) + " bytes; the rest of the file is left out.");
  cli.face.setOperation(Operation::EmuUpload);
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
  if (const int rc = cli.connect(Button::bInfo, device::kFamilyMicrowire)) return rc;
  cli.face.setOperation(Operation::EmuDownload);
  cli.face.showBytes(true);
  try {
    emulator::downloadPrologue(cli.session);
    return cli.outcome(emulator::bDownloadClick(cli.session, path, c.file));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int withChip(const Common& c, const std::string& model,
             const std::function<int(DeviceRun&, const device::Selection&)>& body) {
  const auto m = modelOrComplain(model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfoProg, sel.family)) return rc;
  DeviceRun run{cli.session, cli.face, [&cli](int err) { return cli.outcome(err); }};
  try {
    return body(run, sel);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int withEmulator(const Common& c, const std::function<int(DeviceRun&)>& body) {
  Cli cli(c);
  if (const int rc = cli.connect(Button::bInfo, device::kFamilyMicrowire)) return rc;
  DeviceRun run{cli.session, cli.face, [&cli](int err) { return cli.outcome(err); }};
  try {
    return body(run);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdEmuRun(const Common& c, const RunArgs& a) { return run(c, a, false); }

int cmdSniff(const Common& c, const RunArgs& a) { return run(c, a, true); }

}  // namespace quillet::cli
