// A command's connection to the device, for commands kept in files of their own: connect as a
// Connect button does, run one operation on the session, close the port.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/terminal_face.h"
#include "device/session.h"
#include "link/connection.h"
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

// "-o -": the standard output.
bool isStdout(const std::string& path);
// How `ports` names a port's kind: "usb", "simulator" or "serial".
std::string kindName(PortKind k);
// The model typed, of the family when one is given; otherwise says why not on stderr.
std::optional<ModelChoice> modelOrComplain(const std::string& typed, std::optional<int> family);

// One connection to the device for the life of a command.
class Cli {
 public:
  explicit Cli(const Common& c, TerminalFace::DataSink data = writeStdout);
  ~Cli();
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  int connect(device::ConnectAs as);

  // After an operation that ended with err (none: it went well): how it went.
  int outcome(const std::optional<device::Error>& err);
  template <class T>
  int outcome(const device::Result<T>& r) {
    return outcome(r.failure());
  }

  // A device operation failed: its exit code, and with --json the error on stdout.
  int failed(const device::Error& e);

  int fileError(const files::FileError& e);

  const Common& common;
  TerminalFace face;
  std::shared_ptr<link::SessionRecorder> recorder;  // with --record
  std::string recordError;                           // why --record's file could not be made
  link::Connection conn;
  device::Session session;
  // What the command is writing, for the message when Ctrl+C ends it at once.
  enum class Writing { Nothing, Chip, Emulator } writing = Writing::Nothing;

 private:
  int interruptedExit();

  // The one port that is a USB serial device or an announced simulator.
  int pickPort(std::string& port);
};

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
