// A production station's job: one TOML file an engineer writes by hand (`quillet-cli job run
// JOB`) that fixes the image and its SHA-256, the model, the write, the serial numbers, the
// ports and the log, so that an operator only starts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/multi_port.h"

namespace quillet::cli {

struct Job {
  std::string image;           // the image file; a relative name is taken from the job's folder
  std::string sha256;          // the image file's own SHA-256, as sha256sum prints it
  std::string model;           // "24c02"
  bool verify = true;
  bool onlyChanged = true;     // only the blocks that differ from the chip's
  std::vector<std::string> ports;  // as -p takes them; {"all"} for every port
  std::string log;             // the production log
  std::optional<std::uint64_t> serialAt, serialStart;
  std::uint64_t serialStep = 1;
  std::string serialFormat = "le32";
  std::string serialFile;
};

// The job file's text read, or why not: "job.toml:4: ..." naming the line and the key, or the
// key that is missing.
struct JobRead {
  std::optional<Job> job;
  std::string error;
};
// text: the file's contents; path: its name, for messages and for its folder.
JobRead parseJob(const std::string& text, const std::string& path);

// `quillet-cli job run JOB`: the job file checked (exit 2), the image checked against its SHA-256
// (exit 6, naming the file and both sums), then the write on every port of the job as -p with
// --log run it. Nothing is sent to a chip before both checks pass.
// With repeat, round after round: after each the round's and all rounds' pass/fail counts and
// yield, then a wait for Enter on stdin or for every port of the job to go and come back (a
// socket board swapped); Ctrl+C while waiting ends with the totals.
int cmdJobRun(const Common& c, const std::string& jobPath, bool repeat);

}  // namespace quillet::cli
