// A job file as an engineer might mistype it: any text either reads as a job whose every field
// holds what a run needs, or is refused with a message that names the file; never a crash.
#include <string>

#include "cli/job_file.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const cli::JobRead read = cli::parseJob(text, "/jobs/job.toml");
  if (!read.job) {
    if (read.error.rfind("/jobs/job.toml", 0) != 0) fuzz::broken("a refusal that does not name the job file");
    return 0;
  }
  if (!read.error.empty()) fuzz::broken("a job read with an error beside it");
  const cli::Job& job = *read.job;
  if (job.sha256.size() != 64 || job.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    fuzz::broken("a job whose SHA-256 is not 64 lower-case hex digits");
  if (job.image.empty() || job.model.empty() || job.ports.empty()) fuzz::broken("a job without image, model or ports");
  if (job.serialStep == 0 && job.serialAt) fuzz::broken("serial numbers that never step");
  return 0;
}
