// A command's connection to the device (Cli) and what the commands share around it: the answer
// on stdout, the error object of a failure, the --record opener.
#include "cli/device_run.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/platform.h"
#include "cli/signals.h"
#include "device/catalogue.h"
#include "device/face_files.h"
#include "job/errors.h"
#include "job/ports.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

TerminalFace::Options faceOptions(const Common& c) {
  return {c.quiet, !c.quiet && stderrIsTerminal()};
}

}  // namespace

device::Result<device::Done> writeStdout(const std::string& text) { return device::writeStandardOutput(text); }

int answer(const std::string& text) {
  const auto written = writeStdout(text);
  if (written) return kOk;
  std::fprintf(stderr, "%s\n", device::describe(written.error()).c_str());
  return kFile;
}

namespace {

// The error on stderr when nothing logged it (a file's), and with --json on stdout.
int reportFailure(const Common& c, const device::Error& e, TerminalFace* face) {
  if (e.isFileError()) {
    if (face) face->sayError(device::describe(e));
    else std::fprintf(stderr, "%s\n", device::describe(e).c_str());
  }
  // The log line gave the step's number; which port went away is said on a line of its own.
  if (e.code == device::ErrorCode::PortGone && face) face->sayError(device::sentence(e));
  const int rc = exitCodeOf(e);
  if (!c.json) return rc;
  const int out = answer(Json{{"error", job::errorJson(e)}}.dump(2) + "\n");
  return out != kOk ? out : rc;
}

}  // namespace

int failedBeforeDevice(const Common& c, const device::Error& e) { return reportFailure(c, e, nullptr); }

// "-o -": the standard output.
bool isStdout(const std::string& path) { return path == "-"; }

Cli::Cli(const Common& c, TerminalFace::DataSink data)
    : common(c),
      face(faceOptions(c), std::move(data)),
      conn(recordingOpener(c, recorder, recordError)),
      session(conn, face) {
  // A stop ends once the line has been quiet a moment, not after the full read timeout.
  conn.setQuietDrain(true);
  watchConnection(conn, &face);
}

Cli::~Cli() {
  conn.closecom();
  if (recorder && !recorder->failure().empty()) face.sayError("The session record stopped: " + recorder->failure());
  unwatchConnection(conn, &face);
}

int Cli::connect(ConnectAs as) {
  std::string port;
  if (const int rc = choosePort(port)) return rc;
  return connected(device::bInfoClick(session, as, port, common.baud), port);
}

int Cli::choosePort(std::string& port) {
  if (!recordError.empty()) {
    face.sayError(recordError);
    return kFile;
  }
  if (!common.port.empty()) {
    port = job::portFor(link::listPorts(), common.port);
    return kOk;
  }
  return pickPort(port);
}

int Cli::connected(const device::Result<device::DeviceInfo>& r, const std::string& port) {
  if (signals().interrupted) return interruptedExit();
  if (!r) {
    // The reason on a line of its own: scripts and the Windows tests read it there.
    if (r.error().code == device::ErrorCode::PortNotOpened)
      face.sayError("Cannot open " + port + ": " + device::openReason(r.error()) + ".");
    return failed(r.error());
  }
  return kOk;
}

int Cli::outcome(const std::optional<device::Error>& err) {
  if (!err && !signals().interrupted) face.sayTransferSummary();
  face.showBytes(false);
  if (signals().interrupted) return interruptedExit();
  return err ? failed(*err) : kOk;
}

int Cli::failed(const device::Error& e) {
  face.showBytes(false);
  return reportFailure(common, e, &face);
}

int Cli::interruptedExit() {
  // Ended at once in the middle of a write: what was sent stays.
  switch (writing) {
    case Writing::Chip: face.sayError("Interrupted. The chip is now partly written."); break;
    case Writing::Emulator: face.sayError("Interrupted. The emulator now holds part of the image."); break;
    case Writing::Nothing: face.sayError("Interrupted."); break;
  }
  return kInterrupted;
}

int Cli::pickPort(std::string& port) {
  const auto all = link::listPorts();
  std::vector<std::string> fit;
  port = job::portFor(all, {}, &fit);
  if (!port.empty()) return kOk;
  face.sayError(fit.empty() ? "No USB serial port and no simulator found; name a port with -p."
                            : "Several ports to choose from; name one with -p.");
  for (const auto& p : all) face.sayError("  " + link::portLabel(p) + "  (" + job::kindName(job::portKind(p)) + ")");
  return kPort;
}

std::optional<job::ModelChoice> modelOrComplain(const std::string& typed, std::optional<int> family) {
  const auto m = job::findModel(typed);
  if (!m) {
    const auto near = job::nearMisses(typed, job::allModelNames());
    if (near.empty())
      std::fprintf(stderr, "Unknown model \"%s\"; `quillet-cli models` lists them.\n", typed.c_str());
    else
      std::fprintf(stderr, "Unknown model \"%s\"; did you mean %s?\n", typed.c_str(), job::alternatives(near, "\"").c_str());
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

link::PortOpener recordingOpener(const Common& c, std::shared_ptr<link::SessionRecorder>& recorder,
                           std::string& recordError) {
  if (c.record.empty()) return link::systemPortOpener();
  recorder = std::make_shared<link::SessionRecorder>(link::programName("quillet-cli"));
  if (const auto started = device::startRecording(*recorder, c.record); !started)
    recordError = device::describe(started.error());
  return link::observedOpener(link::systemPortOpener(), recorder);
}

}  // namespace quillet::cli
