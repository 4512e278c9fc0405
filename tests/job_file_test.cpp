// quillet-cli job run: a job file an engineer wrote, refused with the line and the key that is
// wrong or an image that changed, before anything reaches a chip; and a good one run on its ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/job_file.h"
#include "image/checksum.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::HasSubstr;

std::string shaOf(const std::vector<std::uint8_t>& bytes) { return image::sha256Text(image::sha256(bytes)); }

class JobRun : public ProgramTest {
 protected:
  void writeJob(const std::string& text) { std::ofstream(dir.file("job.toml")) << text; }
};

TEST_F(JobRun, ABadJobFileNamesItsLineAndKeyAndRunsNothing) {
  const std::string sha(64, 'a');
  const std::string good = "image = \"board.bin\"\nsha256 = \"" + sha + "\"\nmodel = \"24c02\"\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"a key missing", good + "ports = \"all\"\n", "job.toml: the key \"log\" is missing."},
      {"a wrong type", good + "log = \"p.jsonl\"\nports = 3\n",
       "job.toml:5: \"ports\" must be a list of ports, such as [\"/dev/ttyUSB0\"], or \"all\", not an integer."},
      {"an unknown key", good + "log = \"p.jsonl\"\nports = \"all\"\nverfiy = false\n",
       "job.toml:6: unknown key \"verfiy\""},
      {"a serial option of a wrong type", good + "log = \"p.jsonl\"\nports = \"all\"\n[serial]\nat = \"16\"\n",
       "job.toml:7: \"serial.at\" must be a whole number of 0 or more, not a string."},
      {"no TOML", good + "log = p.jsonl\n", "job.toml:4: "},
      {"a bare name in another script", good + "log = \"p.jsonl\"\nports = \"all\"\n# \u0436\u0443\u0440\u043d\u0430\u043b\n\u0438\u043c\u044f = 1\n",
       "job.toml:7: Error while parsing root table: expected keys, tables, whitespace or comments, saw '\u0438'."},
      {"a combining mark alone", "\u032a", "job.toml:1: Error while parsing root table: expected keys"},
      {"a no-break space between tokens", good + "log = \"p.jsonl\"\u00a0# nbsp\n",
       "job.toml:4: Error while parsing key-value pair: expected space or tab, saw '\\u00A0'."},
      {"a checksum that is none",
       "image = \"b.bin\"\nsha256 = \"12\"\nmodel = \"24c02\"\nports = \"all\"\nlog = \"l\"\n",
       "job.toml:2: \"sha256\" must be 64 hex digits"},
  };
  for (const auto& c : cases) {
    writeJob(c.text);
    const CliResult r = runCli({"job", "run", dir.file("job.toml")});
    EXPECT_EQ(r.code, cli::kUsage) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(dir.file(c.message))) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("p.jsonl")));
}

// Names and comments in any script are fine where TOML allows them: in quotes and comments.
TEST(JobFile, TakesOtherScriptsInStringsAndComments) {
  const cli::JobRead read = cli::parseJob(
      "\xEF\xBB\xBF# \u043f\u043b\u0430\u0442\u0430\nimage = \"\u043f\u043b\u0430\u0442\u0430.bin\"  # \u00e9\nsha256 = \"" +
          std::string(64, 'a') + "\"\nmodel = \"24c02\"\nports = [\"/dev/ttyUSB0\"]\nlog = '''\u00fc.jsonl'''\n",
      "/j/job.toml");
  ASSERT_TRUE(read.job) << read.error;
  EXPECT_EQ(read.job->image, "/j/\u043f\u043b\u0430\u0442\u0430.bin");

  // A line-ending backslash in a long string, the next line opening with an accented letter.
  const cli::JobRead wrapped = cli::parseJob("image = \"\"\"\\\n  \u00a7\u00e9.bin\"\"\"\nsha256 = \"" + std::string(64, 'a') +
                                                 "\"\nmodel = \"24c02\"\nports = \"all\"\nlog = \"l\"\n",
                                             "/j/job.toml");
  ASSERT_TRUE(wrapped.job) << wrapped.error;
  EXPECT_EQ(wrapped.job->image, "/j/\u00a7\u00e9.bin");
}

TEST_F(JobRun, AChangedImageIsRefusedWithBothSumsAndNothingWritten) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const auto image = pattern(256);
  auto changed = image;
  changed[7] ^= 1;
  writeFile(dir.file("board.bin"), changed);
  writeJob("image = \"board.bin\"\nsha256 = \"" + shaOf(image) + "\"\nmodel = \"24c02\"\nports = [\"" +
           sim.announced() + "\"]\nlog = \"production.jsonl\"\n");

  const CliResult r = runCli({"job", "run", dir.file("job.toml")});
  EXPECT_EQ(r.code, cli::kFile);
  EXPECT_THAT(r.err, HasSubstr("The image \"" + dir.file("board.bin") + "\" is not the job's: its SHA-256 is " +
                               shaOf(changed) + ", the job \"" + dir.file("job.toml") + "\" fixes " + shaOf(image) +
                               "."));
  sim.stop();
  // The port was never opened: nothing on the wire, no log.
  EXPECT_TRUE(readFile(dir.file("wire.log")).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("production.jsonl")));
}

TEST_F(JobRun, RunsTheWriteOnEveryPortOfTheJob) {
  SimProcess a, b;
  ASSERT_FALSE(a.announced().empty());
  ASSERT_FALSE(b.announced().empty());
  const auto image = pattern(256);
  writeFile(dir.file("board.bin"), image);
  // Relative names are the job's folder's, whatever folder the station starts in.
  writeJob("# the board's EEPROM\nimage = \"board.bin\"\nsha256 = \"" + shaOf(image) +
           "\"\nmodel = \"24c02\"\noperation = \"write\"\nports = [\"" + a.announced() + "\", \"" + b.announced() +
           "\"]\nlog = \"production.jsonl\"\n\n[serial]\nat = 0x10\nfile = \"serial.txt\"\nstart = 1000\n");

  const CliResult r = runCli({"-q", "job", "run", dir.file("job.toml")});
  EXPECT_EQ(r.code, cli::kOk) << r.err;
  std::ifstream log(dir.file("production.jsonl"));
  std::vector<std::string> serials;
  for (std::string line; std::getline(log, line);) {
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["operation"], "write");
    EXPECT_EQ(j["blocks_written"], 2);  // only changed blocks, by default; the chips were blank
    serials.push_back(j["serial"]);
  }
  EXPECT_THAT(serials, ::testing::UnorderedElementsAre("1000", "1001"));
  EXPECT_EQ(readFile(dir.file("serial.txt")), std::vector<std::uint8_t>({'1', '0', '0', '2', '\n'}));
}

// --repeat at a station whose socket board is swapped: the simulator goes and a new one comes
// under the same name, which starts the next round; Ctrl+C while waiting ends with the totals.
// The image file replaced during the day changes nothing: every round writes the bytes the job
// checked when it started.
TEST_F(JobRun, RepeatStartsARoundWhenTheBoardComesBack) {
  std::optional<SimProcess> sim(std::in_place, std::vector<std::string>{"--name", "station"});
  ASSERT_FALSE(sim->announced().empty());
  const std::string port = sim->announced();
  const auto image = pattern(256);
  writeFile(dir.file("board.bin"), image);
  writeJob("image = \"board.bin\"\nsha256 = \"" + shaOf(image) + "\"\nmodel = \"24c02\"\nports = [\"" + port +
           "\"]\nlog = \"production.jsonl\"\n");
  const auto logLines = [&] {
    const auto bytes = readFile(dir.file("production.jsonl"));
    return lines(std::string(bytes.begin(), bytes.end())).size();
  };
  // The operator: once the first chip is logged, the board goes, and a while later a new one
  // (a blank chip) comes.
  std::thread swap([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (logLines() < 1 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim->stop();
    writeFile(dir.file("board.bin"), std::vector<std::uint8_t>(256, 0x5A));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // long enough for the station to see it gone
    sim.emplace(std::vector<std::string>{"--name", "station"});
  });
  const CliResult r = runCli({"job", "run", "--repeat", dir.file("job.toml")}, {"Round 2:"});
  swap.join();
  EXPECT_EQ(r.code, cli::kOk) << r.err;
  std::vector<std::string> rounds;
  for (const auto& l : lines(r.err))
    if (l.starts_with("Round ") || l.starts_with("Board ") || l.starts_with("Stopped")) rounds.push_back(l);
  EXPECT_THAT(rounds, ::testing::ElementsAre("Round 1: 1 ok, 0 failed. In all: 1 of 1 ok, yield 100.0%.",
                                             "Board gone; waiting for it to come back.",
                                             "Round 2: 1 ok, 0 failed. In all: 2 of 2 ok, yield 100.0%.",
                                             "Stopped. 2 of 2 chips ok, yield 100.0%."));
  EXPECT_EQ(logLines(), 2u);
  std::ifstream log(dir.file("production.jsonl"));
  for (std::string line; std::getline(log, line);) EXPECT_EQ(nlohmann::json::parse(line)["image_sha256"], shaOf(image));
}

}  // namespace
}  // namespace quillet::testing
