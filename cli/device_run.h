// A command's connection to the device: connect as a Connect button does, run operations on the
// session, close the port; and what the commands share around it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/terminal_face.h"
#include "cli/transfer_job.h"
#include "device/session.h"
#include "image/image_file.h"
#include "job/models.h"
#include "link/connection.h"
#include "link/session_file.h"

namespace quillet::cli {

// Data for the user on stdout, every write checked.
device::Result<device::Done> writeStdout(const std::string& text);
// A command's whole answer on stdout; a write that fails (a full disk, a reader gone) is said
// on stderr and gives kFile.
int answer(const std::string& text);

// The system's ports, recorded into the session file of --record when one is asked for;
// recordError tells why that file could not be made.
link::PortOpener recordingOpener(const Common& c, std::shared_ptr<link::SessionRecorder>& recorder,
                                 std::string& recordError);

// A command that failed before any port opened (a file, the serial-number file): the error on
// stderr, with --json its object on stdout; its exit code.
int failedBeforeDevice(const Common& c, const device::Error& e);

// "-o -": the standard output.
bool isStdout(const std::string& path);
// The model typed, of the family when one is given; otherwise says why not on stderr.
std::optional<job::ModelChoice> modelOrComplain(const std::string& typed, std::optional<int> family);

// One connection to the device for the life of a command.
class Cli {
 public:
  explicit Cli(const Common& c, TerminalFace::DataSink data = writeStdout);
  ~Cli();
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  // The connect every command starts with: the port (-p, or the one there is), then the
  // Connect button. kOk, or the exit code of why not.
  int connect(device::ConnectAs as);
  // Its first half: the port -p names, or the one USB serial port or simulator there is;
  // kFile when --record's file could not be made.
  int choosePort(std::string& port);
  // Its second half, once the Connect button's exchange ended with r on port.
  int connected(const device::Result<device::DeviceInfo>& r, const std::string& port);

  // After an operation that ended with err (none: it went well): how it went.
  int outcome(const std::optional<device::Error>& err);
  template <class T>
  int outcome(const device::Result<T>& r) {
    return outcome(r.failure());
  }

  // An operation failed: its exit code, and with --json the error on stdout. A file's error,
  // which no operation logs, is said on stderr.
  int failed(const device::Error& e);
  // Ctrl+C ended the command: says what it left behind.
  int interruptedExit();

  const Common& common;
  TerminalFace face;
  std::shared_ptr<link::SessionRecorder> recorder;  // with --record
  std::string recordError;                           // why --record's file could not be made
  link::Connection conn;
  device::Session session;
  // What the command is writing, for the message when Ctrl+C ends it at once.
  enum class Writing { Nothing, Chip, Emulator } writing = Writing::Nothing;

 private:
  // The one port that is a USB serial device or an announced simulator.
  int pickPort(std::string& port);
};

}  // namespace quillet::cli
