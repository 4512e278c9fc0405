// The commands of quillet-cli. Each connects as the window's Connect button does, runs the
// window's operation, closes the port, and gives an exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/transfer_job.h"
#include "image/image_file.h"
#include "trace/formats.h"

namespace quillet::cli {

// Exit codes, as --help and the README list them.
enum Exit : int {
  kOk = 0,
  kFailure = 1,      // anything not listed below
  kUsage = 2,        // wrong usage
  kPort = 3,         // no port to choose, several to choose from, it cannot be opened, or it went away
  kDevice = 4,       // the device failed a step ("Error: N"), or is of the wrong kind
  kMismatch = 5,     // verify found the chip different from the file, or a byte not 0xFF
  kFile = 6,         // a file could not be read or written
  kSkipped = 7,      // trace: lines of the file were skipped; the rest was decoded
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

// namesOnly: one name a line as -p takes it, for shell completion and scripts.
int cmdPorts(const Common& c, bool namesOnly = false);
int cmdModels(const Common& c);
// ports: every -p; with more than one, or `all`, one block (a JSON array's entry) per port.
int cmdInfo(const Common& c, const std::vector<std::string>& ports = {});

struct ChipArgs {
  std::string model;
  std::string file;  // read, download: the output; write, verify, upload, compare: the input
  bool verify = true;
  bool onlyChanged = false;  // write, upload: only the blocks that differ from the target's
  std::size_t maxDiffs = 16;  // differences listed by a verify (--json lists all)
  // A verify's addresses left out: --skip ADDR:LEN as typed, and a serial number's place.
  std::vector<std::string> skip;
  std::optional<std::uint64_t> serialAt;
  std::optional<std::string> serialFormat;
  // The input file's contents, read and checked before (a job's SHA-256): used instead of
  // reading file again, so what is written is what was checked.
  std::shared_ptr<const std::vector<std::uint8_t>> fileContents;
};
// The plan of a transfer command as typed, on one port or several; none (said on stderr) for a
// model that is not in the catalogue.
std::optional<job::TransferPlan> planFor(const Common& c, job::Transfer op, const ChipArgs& a);
// A chip or emulator transfer on one port: a.model for the chip's, a.file the image to write or
// compare, or the output; a.maxDiffs for a verify or compare.
int cmdTransfer(const Common& c, job::Transfer op, const ChipArgs& a);

struct RunArgs {
  std::string model;
  bool trace = false;
  std::optional<double> forSeconds;
  std::string output;  // empty: stdout
  // emu run: each word decoded (--decode, the same as --trace-format text), written in a
  // format for other tools, and the summary when the run ends. Each of them turns the trace on.
  bool decode = false;
  std::optional<trace::Format> traceFormat;
  bool stats = false;
};
int cmdEmuRun(const Common& c, const RunArgs& a);
int cmdSniff(const Common& c, const RunArgs& a);

// quillet-cli trace FILE: a trace saved earlier, decoded, summarised or converted without a
// device.
struct TraceArgs {
  std::string file;
  std::string model;
  bool decode = false;
  std::optional<trace::Format> traceFormat;
  bool stats = false;
  std::string output;  // empty or "-": stdout
};
int cmdTrace(const Common& c, const TraceArgs& a);
// How a trace's words and summary leave the command, and whether the options fit together;
// for emu run (its model's words) and trace.
struct TracePlan {
  std::optional<trace::Format> format;  // none: the words are not written
  bool summaryToStderr = false;         // the words take stdout in a format for tools
};
// Says on stderr what does not fit and gives nullopt.
std::optional<TracePlan> tracePlan(bool json, bool wordsWanted, bool decode, std::optional<trace::Format> format,
                                   bool stats, bool toStdout);

}  // namespace quillet::cli
