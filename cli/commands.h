// The commands of quillet-cli. Each connects as the window's Connect button does, runs the
// window's operation, closes the port, and gives an exit code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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
  std::string file;  // read: the output; write and verify: the input
  bool verify = true;
  std::size_t maxDiffs = 16;  // differences listed by a verify (--json lists all)
};
int cmdChipRead(const Common& c, const ChipArgs& a);
int cmdChipWrite(const Common& c, const ChipArgs& a);
int cmdChipVerify(const Common& c, const ChipArgs& a);

int cmdEmuUpload(const Common& c, const std::string& file);
int cmdEmuDownload(const Common& c, const std::string& file);

struct RunArgs {
  std::string model;
  bool trace = false;
  std::optional<double> forSeconds;
  std::string output;  // empty: stdout
};
int cmdEmuRun(const Common& c, const RunArgs& a);
int cmdSniff(const Common& c, const RunArgs& a);

}  // namespace quillet::cli
