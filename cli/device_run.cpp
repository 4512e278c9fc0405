// A command's connection to the device (Cli) and what the commands share around it: the answer
// on stdout, the exit code of a device error, the --record opener, the input check, withChip
// and withEmulator.
#include "cli/device_run.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/signals.h"
#include "device/catalogue.h"
#include "files/bin_file.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

TerminalFace::Options faceOptions(const Common& c) {
  return {c.quiet, !c.quiet && stderrIsTerminal()};
}

}  // namespace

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

// "-o -": the standard output.
bool isStdout(const std::string& path) { return path == "-"; }

std::string kindName(PortKind k) {
  switch (k) {
    case PortKind::Usb: return "usb";
    case PortKind::Simulator: return "simulator";
    case PortKind::Other: return "serial";
  }
  return "serial";
}

Cli::Cli(const Common& c, TerminalFace::DataSink data)
    : common(c),
      face(faceOptions(c), std::move(data)),
      conn(recordingOpener(c, recorder, recordError)),
      session(conn, face) {
  watchConnection(conn, &face);
}

Cli::~Cli() {
  conn.closecom();
  if (recorder && !recorder->failure().empty()) face.sayError("The session record stopped: " + recorder->failure());
  unwatchConnection(conn, &face);
}

int Cli::connect(ConnectAs as) {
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

int Cli::outcome(const std::optional<device::Error>& err) {
  if (!err && !signals().interrupted) face.sayTransferSummary();
  face.showBytes(false);
  if (signals().interrupted) return interruptedExit();
  return err ? failed(*err) : kOk;
}

int Cli::failed(const device::Error& e) {
  const int rc = exitCodeOf(e);
  if (!common.json) return rc;
  const int out = answer(Json{{"error", errorJson(e)}}.dump(2) + "\n");
  return out != kOk ? out : rc;
}

int Cli::fileError(const files::FileError& e) {
  face.showBytes(false);
  face.sayError(e.what());
  return kFile;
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

}  // namespace quillet::cli
