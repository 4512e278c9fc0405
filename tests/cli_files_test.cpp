// quillet-cli and its image files: each input opened once however many steps and ports use
// it, and every failure, a file's included, as one error object for scripts, on one port and
// on several.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "link/protocol.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> textLines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

// The request codes the host sent, from tessaly-sim's wire log ("W <hex>" lines).
std::vector<int> requestCodes(const std::string& wireLog) {
  std::vector<int> codes;
  for (const auto& l : textLines(wireLog)) {
    std::istringstream in(l);
    std::string w, length, code;
    if (in >> w >> length >> code && w == "W") codes.push_back(std::stoi(code, nullptr, 16));
  }
  return codes;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string straceProgram() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

// Successful opens of path in an strace log (every process and thread).
int opensOf(const std::string& straceLog, const std::string& path) {
  int n = 0;
  for (const auto& l : textLines(straceLog))
    if (l.find("open") != std::string::npos && l.find("\"" + path + "\"") != std::string::npos &&
        l.find("= -1") == std::string::npos)
      ++n;
  return n;
}

class CliFiles : public ::testing::Test {
 protected:
  void start(std::size_t n, const std::vector<std::string>& extra = {}) {
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::string> options = {"--name", "tsim-" + std::string(1, static_cast<char>('a' + i)),
                                          "--wire-log", wire(i)};
      options.insert(options.end(), extra.begin(), extra.end());
      sims.push_back(std::make_unique<SimProcess>(options));
      ASSERT_FALSE(sims.back()->announced().empty());
    }
  }
  std::string wire(std::size_t i) const { return dir.file("wire-" + std::to_string(i) + ".log"); }
  std::vector<std::string> ports(std::size_t n) const {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < n; ++i) args.insert(args.end(), {"-p", sims[i]->announced()});
    return args;
  }
  static std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  TempRuntimeDir runtime;
  TempDir dir;
  std::vector<std::unique_ptr<SimProcess>> sims;
};

// The design's point: a file changed between the write and the verify cannot be verified
// against other bytes, because it is read only once.
TEST_F(CliFiles, EachImageFileIsOpenedOnceByTheCommandThatUsesIt) {
  const std::string strace = straceProgram();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/setup-debian.sh installs it)";
  start(2);
  const std::string in = dir.file("in.bin");
  writeFile(in, pattern(256));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"chip write with its verify", cat(ports(1), {"chip", "write", "-m", "24c02", in})},
      {"chip verify", cat(ports(1), {"chip", "verify", "-m", "24c02", in})},
      {"emu upload", cat(ports(1), {"emu", "upload", in})},
      {"emu compare", cat(ports(1), {"emu", "compare", in})},  // what the upload sent
      {"chip write on two ports", cat(ports(2), {"chip", "write", "-m", "24c02", in})},
      {"emu upload on two ports", cat(ports(2), {"emu", "upload", in})},
  };
  for (const auto& c : cases) {
    const std::string log = dir.file("strace.log");
    // LeakSanitizer cannot run under ptrace: a sanitized build's leak check is left to the other tests.
    const CliResult r = runCli(c.args, {}, {},
                               {strace, "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=openat,open", "-o", log});
    ASSERT_EQ(r.code, cli::kOk) << c.what << "\n" << r.err;
    if (opensOf(log, "/etc/ld.so.cache") == 0) GTEST_SKIP() << "strace could not trace here (ptrace refused?)";
    EXPECT_EQ(opensOf(log, in), 1) << c.what;
  }
}

// A file that cannot serve is refused before any port is touched, with the same error object
// on one port and on several, and exit code 6.
TEST_F(CliFiles, JsonNamesTheFileErrorAndNothingReachesTheDevice) {
  start(2);
  const std::string missing = dir.file("missing.bin"), empty = dir.file("empty.bin"), big = dir.file("512.bin"),
                    bad = dir.file("bad.hex");
  writeFile(empty, {});
  writeFile(big, pattern(512));
  writeFile(bad, bytesOf(":0100000011EE\nnot a record\n:00000001FF\n"));
  struct Case {
    std::string file;
    std::string name;
    std::string reason;  // in the error's reason, as the user is shown it on stderr
    Json line;           // a bad record's line, else absent
  };
  const Case cases[] = {
      {missing, "file_not_found", "Cannot open file \"" + missing + "\"", nullptr},
      {empty, "file_empty", "The file \"" + empty + "\" is empty; to erase a chip use `quillet-cli chip erase`.",
       nullptr},
      {big, "file_too_long",
       "The file \"" + big + "\" has 512 bytes; the 24c02 holds 256. Give --truncate to write its first 256 bytes.",
       nullptr},
      {bad, "file_bad_record", "Line 2", 2},
  };
  for (const std::size_t n : {1u, 2u}) {
    for (const auto& c : cases) {
      const std::string what = c.name + " on " + std::to_string(n) + " port(s)";
      const CliResult r = runCli(cat(ports(n), {"chip", "write", "-m", "24c02", c.file, "--json"}));
      EXPECT_EQ(r.code, cli::kFile) << what << "\n" << r.err;
      const Json doc = Json::parse(r.out, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << what << "\n" << r.out;
      ASSERT_TRUE(doc.contains("error")) << what << "\n" << r.out;
      const Json& e = doc["error"];
      EXPECT_EQ(e["name"], c.name) << what;
      EXPECT_EQ(e["number"], nullptr) << what;
      EXPECT_TRUE(e["meaning"].is_string()) << what;
      EXPECT_THAT(e["reason"].get<std::string>(), HasSubstr(c.reason)) << what;
      if (c.line.is_null()) EXPECT_FALSE(e.contains("line")) << what;
      else EXPECT_EQ(e["line"], c.line) << what;
      EXPECT_THAT(r.err, HasSubstr(c.reason)) << what;
    }
  }
  for (auto& s : sims) s->stop();
  for (std::size_t i = 0; i < sims.size(); ++i)
    EXPECT_THAT(requestCodes(wire(i)), ::testing::Not(::testing::Contains(link::CMD_CHIP_WRITE))) << wire(i);
}

// In a several-port run each port's "error" is the object one port gives: a device's error, a
// file's; a difference is no error, its text is "differs".
TEST_F(CliFiles, EachPortsErrorIsAnObjectAndADifferenceIsNone) {
  start(1);
  sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--name", "tsim-b", "--chip-fault", "1F"}));
  sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--name", "tsim-c", "--bad-check", "SETUP"}));
  for (const auto& s : sims) ASSERT_FALSE(s->announced().empty());
  writeFile(dir.file("in.bin"), pattern(256));
  const CliResult write = runCli(cat(ports(3), {"chip", "write", "-m", "24c02", dir.file("in.bin"), "--json"}));
  EXPECT_EQ(write.code, cli::kDevice) << write.err;  // the first failure in the exit codes' order
  const Json results = Json::parse(write.out);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["result"], "ok");
  EXPECT_FALSE(results[0].contains("error"));
  EXPECT_FALSE(results[0].contains("differs"));
  EXPECT_EQ(results[1]["result"], "mismatch");
  EXPECT_FALSE(results[1].contains("error"));
  EXPECT_THAT(results[1]["differs"].get<std::string>(), HasSubstr("Differs: 1 byte in 0x0000-0x00FF, first at 0x001F"));
  EXPECT_EQ(results[2]["result"], "device-error");
  EXPECT_EQ(results[2]["error"],
            (Json{{"name", "setup_no_reply"}, {"number", 1}, {"meaning", "no valid reply to the setup request"}}));

  // Outputs that cannot be written: each port's own file error, as an object.
  const std::string nowhere = dir.file("no-such-folder/chip-{port}.bin");
  const CliResult read = runCli(cat(ports(2), {"chip", "read", "-m", "24c02", "-o", nowhere, "--json"}));
  EXPECT_EQ(read.code, cli::kFile) << read.err;
  const Json reads = Json::parse(read.out);
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& r : reads) {
    EXPECT_EQ(r["result"], "file-error");
    EXPECT_EQ(r["exit_code"], cli::kFile);
    ASSERT_TRUE(r["error"].is_object()) << r;
    EXPECT_EQ(r["error"]["name"], "file_write_failed");
    EXPECT_EQ(r["error"]["number"], nullptr);
    EXPECT_THAT(r["error"]["reason"].get<std::string>(), HasSubstr(dir.file("no-such-folder/chip-tsim-")));
  }
  // One port says the same.
  const CliResult one = runCli(cat(ports(1), {"chip", "read", "-m", "24c02", "-o", dir.file("no-such-folder/x.bin"), "--json"}));
  EXPECT_EQ(one.code, cli::kFile) << one.err;
  EXPECT_EQ(Json::parse(one.out)["error"]["name"], "file_write_failed");
}

}  // namespace
}  // namespace quillet::testing
