// The command line's side of the transfer jobs (job/transfer.h): the ranges a verify leaves
// out as typed, Ctrl+C as the jobs see it, and the exit code a job or an error ends with.
#pragma once

#include <optional>
#include <vector>

#include "device/error.h"
#include "image/compare.h"
#include "image/image_file.h"
#include "job/transfer.h"

namespace quillet::cli {

struct ChipArgs;

// A verify's ranges left out, from a's --skip, --serial-at and --serial-format, each within
// chip; none (said on stderr) for one that is mistyped or reaches past the chip's end.
std::optional<std::vector<image::SkipRange>> skipRanges(const ChipArgs& a, const image::Target& chip);

// A job's face on the command line: Ctrl+C (or the termination request) ends its job.
class CliJobFace : public job::JobFace {
 public:
  bool interruptRequested() const override;
};

// The exit code of a command that ended with e: kFile for a file, kPort for a port that did not
// open, else kDevice.
int exitCodeOf(const device::Error& e);
// The exit code of a job that ended so: kOk, kMismatch, kInterrupted, or its error's.
int exitCodeOf(const job::JobOutcome& o);

}  // namespace quillet::cli
