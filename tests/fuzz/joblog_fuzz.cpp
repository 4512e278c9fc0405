// A production log read back by job stats, as a crash or a hand edit may leave it: every line is
// a chip counted or a line skipped, and the counts agree with each other.
#include <algorithm>
#include <map>
#include <numeric>
#include <string>

#include "cli/job_stats.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const cli::LogSummary s = cli::summariseLog(text);
  if (s.ok > s.chips) fuzz::broken("more chips ok than chips");
  const auto sum = [](const std::map<std::string, std::size_t>& m) {
    return std::accumulate(m.begin(), m.end(), std::size_t{0}, [](std::size_t a, const auto& kv) { return a + kv.second; });
  };
  if (sum(s.perPort) != s.chips) fuzz::broken("chips per port do not add up to the chips");
  if (sum(s.failures) != s.chips - s.ok) fuzz::broken("failures do not add up to the chips that failed");
  if ((s.skippedLines == 0) != (s.firstSkippedLine == 0)) fuzz::broken("a skipped line without its number, or the other way");
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (s.chips + s.skippedLines > lines) fuzz::broken("more chips and skipped lines than lines");
  return 0;
}
