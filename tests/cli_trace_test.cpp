// The trace on the command line: `emu run` decoding and summarising what the simulator's
// scripted target does, each export format, and `trace FILE` on a saved trace with damage in
// it. The real quillet-cli against the real tessaly-sim.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

class TraceCli : public ProgramTest {};

// The firmware bug the README walks through: two writes before EWEN, one after. The decoded
// trace flags the two, the summary counts them, and the memory shows only the third.
TEST_F(TraceCli, RunDecodesTheTargetAndFlagsWritesWithoutEwen) {
  SimProcess sim({"--target", "write-without-ewen"});
  ASSERT_FALSE(sim.announced().empty());
  writeFile(dir.file("zero.bin"), std::vector<std::uint8_t>(2048, 0x00));
  ASSERT_EQ(runCli(on(sim, {"-q", "emu", "upload", dir.file("zero.bin")})).code, cli::kOk);
  const CliResult run = runCli(on(sim, {"emu", "run", "-m", "93c46 8bit", "--decode", "--stats", "--for", "1"}));
  EXPECT_EQ(run.code, cli::kOk) << run.err;
  const std::string flag = "  ! Writes are not enabled (no EWEN since the run started, or EWDS since): a real chip ignores this.";
  const auto out = lines(run.out);
  ASSERT_GE(out.size(), 8u) << run.out;
  EXPECT_THAT(std::vector<std::string>(out.begin(), out.begin() + 8),
              ElementsAre("#0  02:0010  READ   addr 0x10  bytes 0x0010",
                          "#1  01:0010  WRITE  addr 0x10  bytes 0x0010" + flag,
                          "#2  01:0011  WRITE  addr 0x11  bytes 0x0011" + flag,
                          "#3  02:0010  READ   addr 0x10  bytes 0x0010", "#4  00:0060  EWEN   addr 0x60  bytes -",
                          "#5  01:0012  WRITE  addr 0x12  bytes 0x0012", "#6  00:0000  EWDS   addr 0x00  bytes -",
                          "#7  02:0012  READ   addr 0x12  bytes 0x0012"));
  EXPECT_THAT(run.out, HasSubstr("\nTrace summary, 93c46 8bit: 8 words\n  READ 3 WRITE 3 ERASE 0 EWEN 1 EWDS 1"));
  EXPECT_THAT(run.out, HasSubstr("    write-not-enabled: 2  (Writes are not enabled"));
  EXPECT_THAT(run.out, HasSubstr("    words-lost: 0  ("));
  // The summary comes after the last trace line.
  EXPECT_LT(run.out.find("#7  "), run.out.find("Trace summary"));

  const CliResult down = runCli(on(sim, {"-q", "emu", "download", "-o", dir.file("after.bin")}));
  ASSERT_EQ(down.code, cli::kOk) << down.err;
  const auto after = readFile(dir.file("after.bin"));
  ASSERT_EQ(after.size(), 2048u);
  EXPECT_EQ(after[0x10], 0x00);
  EXPECT_EQ(after[0x11], 0x00);
  EXPECT_EQ(after[0x12], 0x57);
}

// A format for tools into a file with the summary as JSON on stdout, and one on stdout with
// the summary on stderr so the file stays whole. (Every format is checked on `trace` below:
// the same writers.)
TEST_F(TraceCli, RunWritesAFormatForToolsAndTheSummaryBesideIt) {
  SimProcess sim({"--target", "ewen-write-ewds"});
  ASSERT_FALSE(sim.announced().empty());
  const std::string file = dir.file("trace.csv");
  const CliResult run = runCli(on(sim, {"emu", "run", "-m", "93c46-16bit", "--trace-format", "csv", "-o", file,
                                        "--stats", "--json", "--for", "1"}));
  ASSERT_EQ(run.code, cli::kOk) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  // 64 reads of READ ALL, EWEN, 8 writes, EWDS, 8 reads.
  EXPECT_EQ(j["trace_words"], 82);
  EXPECT_EQ(j["stats"]["instructions"]["WRITE"], 8);
  EXPECT_EQ(j["stats"]["addresses_read"], 64);
  EXPECT_EQ(j["stats"]["read_coverage"], 1.0);
  EXPECT_EQ(j["stats"]["checks"]["write-not-enabled"]["count"], 0);
  EXPECT_EQ(j["stats"]["hottest"][0]["address"], 0x10);
  EXPECT_EQ(j["stats"]["hottest"][0]["reads"], 2);
  EXPECT_EQ(j["stats"]["hottest"][0]["writes"], 1);
  const auto rows = lines(text(file));
  ASSERT_EQ(rows.size(), 83u);
  EXPECT_EQ(rows[0], "seq,time_us,raw,opcode,instruction,address,first_byte,byte_count,checks");
  EXPECT_THAT(rows[65], ::testing::MatchesRegex("64,[0-9]+,00:0030,0,EWEN,48,0,0,"));
  EXPECT_THAT(rows[66], ::testing::MatchesRegex("65,[0-9]+,01:0010,1,WRITE,16,32,2,"));

  const CliResult vcd = runCli(on(sim, {"emu", "run", "-m", "93c46-16bit", "--trace-format", "vcd", "--stats", "--for", "1"}));
  ASSERT_EQ(vcd.code, cli::kOk) << vcd.err;
  EXPECT_THAT(vcd.out, HasSubstr("$enddefinitions $end\n#0\n$dumpvars\n"));
  EXPECT_EQ(vcd.out.substr(vcd.out.size() - 5), "\n#82\n");
  EXPECT_THAT(vcd.out, Not(HasSubstr("Trace summary")));
  EXPECT_THAT(vcd.err, HasSubstr("Trace summary, 93c46 16bit: 82 words\n"));

  // --json wants stdout to itself; --decode is text.
  EXPECT_EQ(runCli(on(sim, {"emu", "run", "-m", "93c46-8bit", "--trace", "--json", "--for", "1"})).code, cli::kUsage);
  EXPECT_EQ(runCli(on(sim, {"emu", "run", "-m", "93c46-8bit", "--decode", "--trace-format", "csv"})).code, cli::kUsage);
}

// A saved log as the window writes it, with garbage and a cut-off last line: every good line
// decoded, each bad one named on stderr with its line, exit 7.
TEST_F(TraceCli, TraceFileDecodesWhatItCanAndNamesTheRest) {
  put(dir.file("saved.txt"),
      "Emulator Started.\r\n\r\n02:0010\r\n01:0011\r\nnoise\r\n00:0060\r\n01:0011\r\nStopping Emulator...\r\n"
      "Emulator Stopped.\r\n\r\n02:00");
  const CliResult dec = runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit"});
  EXPECT_EQ(dec.code, cli::kSkipped);
  EXPECT_THAT(lines(dec.out), ElementsAre("#0  02:0010  READ   addr 0x10  bytes 0x0010",
                                          "#1  01:0011  WRITE  addr 0x11  bytes 0x0011  ! Writes are not enabled (no "
                                          "EWEN since the run started, or EWDS since): a real chip ignores this.",
                                          "#2  00:0060  EWEN   addr 0x60  bytes -",
                                          "#3  01:0011  WRITE  addr 0x11  bytes 0x0011"));
  EXPECT_EQ(dec.err, dir.file("saved.txt") + ": line 5: not a trace word: 'noise'\n" + dir.file("saved.txt") +
                         ": line 11: the last line is cut off: '02:00'\n");

  const CliResult stats = runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit", "--stats"});
  EXPECT_EQ(stats.code, cli::kSkipped);
  EXPECT_THAT(stats.out, HasSubstr("Trace summary, 93c46 8bit: 4 words\n"));
  EXPECT_THAT(stats.out, HasSubstr("    write-not-enabled: 1  ("));
  EXPECT_THAT(stats.out, Not(HasSubstr("#0")));

  // Converted into a file, the summary beside it as JSON.
  const CliResult csv = runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit", "--trace-format", "csv", "-o",
                                dir.file("out.csv"), "--json"});
  EXPECT_EQ(csv.code, cli::kSkipped);
  const auto j = nlohmann::json::parse(csv.out);
  EXPECT_EQ(j["lines_skipped"], 2);
  EXPECT_EQ(j["stats"]["words"], 4);
  EXPECT_EQ(lines(text(dir.file("out.csv")))[2], "1,,01:0011,1,WRITE,17,17,1,write-not-enabled");
  // JSON lines and the raw lines to stdout.
  const CliResult jsonl = runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit", "--trace-format", "jsonl"});
  const auto rows = lines(jsonl.out);
  ASSERT_EQ(rows.size(), 4u);
  const auto w = nlohmann::json::parse(rows[1]);
  EXPECT_EQ(w["raw"], "01:0011");
  EXPECT_EQ(w["instruction"], "WRITE");
  EXPECT_EQ(w["time_us"], nullptr);
  EXPECT_EQ(w["checks"], nlohmann::json::array({"write-not-enabled"}));
  EXPECT_EQ(runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit", "--trace-format", "raw"}).out,
            "02:0010\n01:0011\n00:0060\n01:0011\n");

  // A clean file exits 0; usage and file errors keep their codes.
  put(dir.file("clean.txt"), "02:0010\n");
  EXPECT_EQ(runCli({"trace", dir.file("clean.txt"), "-m", "93c46 8bit"}).code, cli::kOk);
  const CliResult missing = runCli({"trace", dir.file("none.txt"), "-m", "93c46 8bit"});
  EXPECT_EQ(missing.code, cli::kFile);
  EXPECT_THAT(missing.err, HasSubstr("none.txt"));
  EXPECT_EQ(runCli({"trace", dir.file("clean.txt")}).code, cli::kUsage);
  EXPECT_EQ(runCli({"trace", dir.file("clean.txt"), "-m", "24c02"}).code, cli::kUsage);
  EXPECT_EQ(runCli({"trace", dir.file("clean.txt"), "-m", "93c46 8bit", "--trace-format", "xml"}).code, cli::kUsage);
}

// The VCD read back by a reader that is not ours: GTKWave's converters (vcd2fst, then fst2vcd)
// must give every value change at the time we wrote it.
TEST_F(TraceCli, VcdReadsBackInGtkwavesConverters) {
  if (std::system("command -v vcd2fst >/dev/null 2>&1 && command -v fst2vcd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gtkwave's vcd2fst/fst2vcd are not installed";
  std::string saved;
  for (int i = 0; i < 40; ++i) saved += i % 5 == 0 ? "00:0060\n" : i % 3 == 0 ? "01:0005\n" : "02:007F\n";
  saved += "02:0080\n";  // too wide for a 93c46 8bit
  put(dir.file("saved.txt"), saved);
  ASSERT_EQ(runCli({"trace", dir.file("saved.txt"), "-m", "93c46 8bit", "--trace-format", "vcd", "-o",
                    dir.file("t.vcd")}).code,
            cli::kOk);
  const std::string fst = dir.file("t.fst"), back = dir.file("back.vcd");
  ASSERT_EQ(std::system(("vcd2fst " + dir.file("t.vcd") + " " + fst + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("fst2vcd " + fst + " > " + back + " 2>/dev/null").c_str()), 0);
  // What the reader made of it: the names of the signals, and each one's value at each time.
  std::map<std::string, std::string> names;  // id -> name
  std::map<std::string, std::string> now;    // name -> value
  std::vector<std::map<std::string, std::string>> at(42);
  long t = -1;
  std::istringstream in(text(back));
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string first;
    w >> first;
    if (first == "$var") {
      std::string kind, width, id, name;
      w >> kind >> width >> id >> name;
      names[id] = name;
    } else if (!first.empty() && first[0] == '#') {
      if (t >= 0 && t < 42) at[static_cast<std::size_t>(t)] = now;
      t = std::stol(first.substr(1));
    } else if (!first.empty() && first[0] == 'b') {
      std::string id;
      w >> id;
      now[names[id]] = first.substr(1);
    } else if (!first.empty() && (first[0] == '0' || first[0] == '1') && names.count(first.substr(1))) {
      now[names[first.substr(1)]] = first.substr(0, 1);
    }
  }
  ASSERT_EQ(t, 41);  // the closing time after word 40
  const auto number = [](const std::string& bits) { return bits.empty() ? -1L : std::stol(bits, nullptr, 2); };
  for (int i = 0; i <= 40; ++i) {
    SCOPED_TRACE(i);
    const auto& v = at[static_cast<std::size_t>(i)];
    const long raw = i == 40 ? 0x8080 : i % 5 == 0 ? 0x0060 : i % 3 == 0 ? 0x4005 : 0x807F;
    ASSERT_EQ(number(v.at("raw")), raw);
    EXPECT_EQ(number(v.at("address")), raw & 0x3FFF);
    EXPECT_EQ(number(v.at("opcode")), raw >> 14);
    EXPECT_EQ(number(v.at("instruction")), i == 40 ? 0 : i % 5 == 0 ? 3 : i % 3 == 0 ? 1 : 0);
    EXPECT_EQ(number(v.at("checks")), i == 40 ? 2 : 0);
    EXPECT_EQ(number(v.at("word")), i % 2 == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace quillet::testing
