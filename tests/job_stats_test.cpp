// quillet-cli job stats on a production log: what it counts, and a log a crash left torn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/job_stats.h"
#include "tests/cli_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;

// Two ports over two hours: three chips ok, a difference, a device error twice, a skipped
// serial number (no chip of its own) and a last line the crash cut off.
constexpr const char* kLog =
    R"l({"time": "2024-05-01T12:10:00.000Z", "port": "/dev/ttyUSB0", "device_serial": 1, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1000", "result": "ok", "error_number": null, "error": null, "seconds": 1.5})l"
    "\n"
    R"l({"time": "2024-05-01T12:10:00.100Z", "port": "/dev/ttyUSB1", "device_serial": 2, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1001", "result": "mismatch", "error_number": null, "error": "Differs: 1 bytes in 0x0000-0x00FF, first at 0x0010 (file 12, chip 13)", "seconds": 1.5})l"
    "\n"
    R"l({"time": "2024-05-01T12:10:00.100Z", "port": "/dev/ttyUSB1", "device_serial": 2, "model": "24c02", "operation": "serial", "image_sha256": null, "serial": "1001", "serial_skipped": true, "result": "skipped", "error_number": null, "error": null, "seconds": 0.0})l"
    "\n"
    R"l({"time": "2024-05-01T12:59:59.999Z", "port": "/dev/ttyUSB1", "device_serial": 2, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1002", "result": "device-error", "error_number": 5, "error": "Error: 5 (the chip refused a block)", "seconds": 0.5})l"
    "\n"
    R"l({"time": "2024-05-01T13:00:01.000Z", "port": "/dev/ttyUSB0", "device_serial": 1, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1003", "result": "ok", "error_number": null, "error": null, "seconds": 1.5})l"
    "\n"
    R"l({"time": "2024-05-01T13:00:02.000Z", "port": "/dev/ttyUSB1", "device_serial": 2, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1004", "result": "device-error", "error_number": 5, "error": "Error: 5 (the chip refused a block)", "seconds": 0.5})l"
    "\n"
    R"l({"time": "2024-05-01T13:00:03.000Z", "port": "/dev/ttyUSB1", "device_serial": 2, "model": "24c02", "operation": "write", "image_sha256": "ab", "serial": "1005", "result": "ok", "error_number": null, "error": null, "seconds": 1.5})l"
    "\n"
    R"l({"time": "2024-05-01T13:00:04.000Z", "port": "/dev/ttyUSB0", "device_serial": 1, "model": "24c0)l";

// Of the eight lines, the torn eighth is skipped and the serial line is no chip, leaving six
// chips: ok for 1000, 1003 and 1005, failed for 1001 (mismatch) and 1002 and 1004 (device error),
// so the yield is 3 / 6 = 50.0%.
TEST(JobStats, CountsEveryWholeLineAndSaysItSkippedTheTornOne) {
  TempDir dir;
  std::ofstream(dir.file("log.jsonl")) << kLog;

  const CliResult r = runCli({"job", "stats", dir.file("log.jsonl")});
  EXPECT_EQ(r.code, cli::kOk) << r.err;
  EXPECT_THAT(lines(r.err), ElementsAre("Skipped 1 line that is no whole record (the first: line 8)."));
  // /dev/ttyUSB0 has serials 1000 and 1003, /dev/ttyUSB1 has 1001, 1002, 1004 and 1005; the record
  // at 12:59:59.999 still counts under 12:00. Device errors are grouped by their error text (2 of
  // them), the mismatch under its result name (1).
  EXPECT_THAT(lines(r.out), ElementsAre("Chips: 6, ok 3, failed 3; yield 50.0%", "Per port:", "  /dev/ttyUSB0  2",
                                        "  /dev/ttyUSB1  4", "Per hour (UTC):", "  2024-05-01 12:00  3",
                                        "  2024-05-01 13:00  3", "Failures:", "  2  Error: 5 (the chip refused a block)",
                                        "  1  mismatch"));

  // With --json the yield is a fraction, 0.5, not a percentage, and the mismatch is keyed by its
  // result name as in the text summary.
  const CliResult json = runCli({"job", "stats", "--json", dir.file("log.jsonl")});
  EXPECT_EQ(json.code, cli::kOk) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["chips"], 6);
  EXPECT_EQ(doc["yield"], 0.5);
  EXPECT_EQ(doc["skipped_lines"], 1);
  EXPECT_EQ(doc["failures"]["mismatch"], 1);
}

// A line edited by hand or written by another tool: a field of another type is counted as it
// reads, never the end of the summary.
TEST(JobStats, AFieldOfAnotherTypeIsCountedNotFatal) {
  const cli::LogSummary s = cli::summariseLog(
      R"({"time": "2024-05-01T12:10:00.000Z", "port": "a", "operation": 5, "result": "ok"})"
      "\n"
      R"({"time": "2024-05-01T12:10:01.000Z", "port": "a", "operation": ["serial"], "result": 7})"
      "\n");
  EXPECT_EQ(s.chips, 1u);
  EXPECT_EQ(s.ok, 1u);
  EXPECT_EQ(s.skippedLines, 1u);
  EXPECT_EQ(s.firstSkippedLine, 2u);
}

// A log that does not exist ends with the file exit code, and the error text names the file.
TEST(JobStats, AMissingLogIsAFileError) {
  TempDir dir;
  const CliResult r = runCli({"job", "stats", dir.file("none.jsonl")});
  EXPECT_EQ(r.code, cli::kFile);
  EXPECT_THAT(r.err, ::testing::HasSubstr("none.jsonl"));
}

}  // namespace
}  // namespace quillet::testing
