// The commands of quillet-cli. Each connects as the window's Connect button does, runs the
// window's operation, closes the port, and gives an exit code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cli/transfer_job.h"
#include "image/image_file.h"

namespace quillet::cli {

// Exit codes, as --help and the README list them.
enum Exit : int {
  kOk = 0,
  kFailure = 1,      // anything not listed below
  kUsage = 2,        // wrong usage
  kPort = 3,         // no port to choose, several to choose from, or it cannot be opened
  kDevice = 4,       // the device failed a step ("Error: N"), or is of the wrong kind
  kMismatch = 5,     // verify found the chip different from the file, or a byte not 0xFF
  kFile = 6,         // a file could not be read or written
  kInterrupted = 130 // ended at once by a second Ctrl+C (or the first, outside a run)
};

struct Common {
  std::string port;           // empty: pick the one USB or simulated port
  std::string baud = "4000000";
  bool quiet = false;
  bool json = false;
  image::FileOptions file;  // --format, --swap16
  std::string record;       // --record: the session file, empty for none
};

int cmdPorts(const Common& c);
int cmdModels(const Common& c);
int cmdInfo(const Common& c);

struct ChipArgs {
  std::string model;
  std::string file;  // read, download: the output; write, verify, upload, compare: the input
  bool verify = true;
  bool onlyChanged = false;  // write, upload: only the blocks that differ from the target's
  std::size_t maxDiffs = 16;  // differences listed by a verify (--json lists all)
};
// The plan of a transfer command as typed, on one port or several; none (said on stderr) for a
// model that is not in the catalogue.
std::optional<TransferPlan> planFor(const Common& c, Transfer op, const ChipArgs& a);
// A chip or emulator transfer on one port: a.model for the chip's, a.file the image to write or
// compare, or the output; a.maxDiffs for a verify or compare.
int cmdTransfer(const Common& c, Transfer op, const ChipArgs& a);

struct RunArgs {
  std::string model;
  bool trace = false;
  std::optional<double> forSeconds;
  std::string output;  // empty: stdout
};
int cmdEmuRun(const Common& c, const RunArgs& a);
int cmdSniff(const Common& c, const RunArgs& a);

}  // namespace quillet::cli
