// A command's connection to the device, for commands kept in files of their own: connect as a
// Connect button does, run one operation on the session, close the port.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_face.h"
#include "device/session.h"
#include "link/session_file.h"
#include "image/image_file.h"

namespace quillet::cli {

// Data for the user on stdout, every write checked. Throws files::FileError.
void writeStdout(const std::string& text);
// A command's whole answer on stdout; a write that fails (a full disk, a reader gone) is said
// on stderr and gives kFile.
int answer(const std::string& text);

// A device error for scripts: {"name": "setup_refused", "number": 3, "meaning": "..."}, with
// "reason" for a port that did not open.
nlohmann::json errorJson(const device::Error& e);
// The exit code of a command that ended with e: kPort for a port that did not open, else kDevice.
int exitCodeOf(const device::Error& e);

// The system's ports, recorded into the session file of --record when one is asked for;
// recordError tells why that file could not be made.
link::PortOpener recordingOpener(const Common& c, std::shared_ptr<link::SessionRecorder>& recorder,
                                 std::string& recordError);

// What an input file is for: writing it (a longer file is refused unless --truncate) or
// comparing with it (a longer file is a difference the verify reports).
enum class InputUse { Write, Compare };
using InputSay = std::function<void(const std::string& line, bool error)>;
// An image file read before anything is written to the device, so a bad path, a broken record,
// data beyond the target, an empty file or (for a write) a file too long fails early. Tells
// why through say and returns false when it does not fit.
bool checkInput(const InputSay& say, const std::string& path, const image::Target& target,
                const image::FileOptions& options, InputUse use, const std::string& emptyHint);

struct DeviceRun {
  device::Session& session;
  TerminalFace& face;
  // After an operation that ended with the device error err (none: it went well): kOk, the
  // error's exit code (with --json the error on stdout), or kInterrupted after Ctrl+C.
  std::function<int(const std::optional<device::Error>& err)> outcome;
};

// Connects as Connect Programmer for the model typed (any family), then runs body and returns
// its exit code, or the failure to find the model (kUsage) or to connect. A files::FileError
// from body is shown and gives kFile.
int withChip(const Common& c, const std::string& model,
             const std::function<int(DeviceRun&, const device::Selection&)>& body);
// The same as Connect SPY, for the emulator's commands.
int withEmulator(const Common& c, const std::function<int(DeviceRun&)>& body);

}  // namespace quillet::cli
