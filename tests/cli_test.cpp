// The real quillet-cli program against the real tessaly-sim on a pty: what the user sees on
// stdout and stderr, the exit codes, the files, and what the simulator recorded of the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_commands.h"
#include "cli/messages.h"
#include "image/compare.h"
#include "image/image_file.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The wire log tessaly-sim writes on exit: "W <hex>", "DTR n", "PURGE".
std::vector<std::string> wireLog(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

class Cli : public ProgramTest {};

TEST_F(Cli, ChipWriteVerifiesByReadingBackAndReadGivesTheWrittenImage) {
  SimProcess sim({"--line-rate", "4000000"});
  ASSERT_FALSE(sim.announced().empty());
  // Shorter than the chip: the rest of the chip becomes 0xFF.
  const auto bytes = pattern(2000);
  writeFile(dir.file("in.bin"), bytes);

  const CliResult write = runCli(on(sim, {"chip", "write", "-m", "24c16", dir.file("in.bin")}));
  EXPECT_EQ(write.code, cli::kOk) << write.err;
  // The window's lines in the command line's words, and after each transfer its summary.
  const auto summary = ::testing::MatchesRegex("2048 bytes in [0-9.]+ s \\([0-9.]+ [kM]B/s\\)");
  EXPECT_THAT(lines(write.err), ElementsAre("Connecting...", "Connected.", "Version: eee 2.0",
                                            "Serial number: 305419896", "Writing " + dir.file("in.bin"), "Written.",
                                            summary, "Verifying against " + dir.file("in.bin"),
                                            "Verified (0x0000-0x07FF).", summary,
                                            cli::checksumLine(image::writtenImage(bytes, 2048))));
  EXPECT_EQ(write.out, "");

  const CliResult read = runCli(on(sim, {"-q", "chip", "read", "-m", "24c16", "-o", dir.file("out.bin")}));
  EXPECT_EQ(read.code, cli::kOk) << read.err;
  EXPECT_EQ(read.err, "");  // quiet
  EXPECT_EQ(readFile(dir.file("out.bin")), image::writtenImage(bytes, 2048));
}

// Image files are chosen by extension or --format, and --swap16 swaps each word between the
// file and the chip: a chip read into Intel HEX with swapped words verifies against that file
// the same way, and reads back as the BIN it was written from.
TEST_F(Cli, ImageFormatsAndSwappedWordsRoundTrip) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto bytes = pattern(2048, 3);
  writeFile(dir.file("in.bin"), bytes);
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "write", "-m", "24c16", dir.file("in.bin")})).code, cli::kOk);

  const std::string hex = dir.file("chip.hex");
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "read", "-m", "24c16", "--swap16", "-o", hex})).code, cli::kOk);
  auto swapped = bytes;
  image::swap16(swapped.data(), swapped.size());
  std::vector<std::uint8_t> fromHex(2048);
  fromHex.resize(image::readImageFile(hex, fromHex.data(), fromHex.size()));
  EXPECT_EQ(fromHex, swapped);

  EXPECT_EQ(runCli(on(sim, {"-q", "chip", "verify", "-m", "24c16", "--swap16", hex})).code, cli::kOk);
  EXPECT_EQ(runCli(on(sim, {"-q", "chip", "verify", "-m", "24c16", hex})).code, cli::kMismatch);
  // The same records under a name that does not say so: --format tells.
  std::rename(hex.c_str(), dir.file("chip.txt").c_str());
  EXPECT_EQ(runCli(on(sim, {"-q", "chip", "verify", "-m", "24c16", "--swap16", "--format", "ihex", dir.file("chip.txt")})).code,
            cli::kOk);
  EXPECT_EQ(runCli(on(sim, {"-q", "chip", "verify", "-m", "24c16", "--swap16", dir.file("chip.txt")})).code, cli::kMismatch);
}

TEST_F(Cli, VerifyFindsTheChangedByteAndFails) {
  SimProcess sim({"--chip-fault", "1F0"});
  ASSERT_FALSE(sim.announced().empty());
  auto bytes = pattern(2048);
  writeFile(dir.file("in.bin"), bytes);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Differs: 1 byte in 0x0000-0x07FF, first at 0x01F0 (file %02X, chip %02X)", bytes[0x1F0],
                bytes[0x1F0] ^ 1);

  const CliResult write = runCli(on(sim, {"-q", "chip", "write", "-m", "24c16", dir.file("in.bin")}));
  EXPECT_EQ(write.code, cli::kMismatch);
  EXPECT_EQ(write.err, std::string(expected) + "\n");  // shown although quiet

  const CliResult verify = runCli(on(sim, {"chip", "verify", "-m", "24c16", dir.file("in.bin")}));
  EXPECT_EQ(verify.code, cli::kMismatch);
  EXPECT_THAT(verify.err, HasSubstr(expected));

  // The chip as it is now verifies against a file that holds the changed byte.
  bytes[0x1F0] ^= 1;
  writeFile(dir.file("as-is.bin"), bytes);
  const CliResult asIs = runCli(on(sim, {"chip", "verify", "-m", "24c16", dir.file("as-is.bin")}));
  EXPECT_EQ(asIs.code, cli::kOk);
  EXPECT_THAT(asIs.err, HasSubstr("Verified (0x0000-0x07FF)."));
}

TEST_F(Cli, EmulatorImageGoesUpAndComesBackDown) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto bytes = pattern(2048, 7);
  writeFile(dir.file("image.bin"), bytes);
  const CliResult up = runCli(on(sim, {"emu", "upload", dir.file("image.bin")}));
  EXPECT_EQ(up.code, cli::kOk) << up.err;
  EXPECT_THAT(up.err, HasSubstr("Uploading to the emulator...\nUploaded.\n2048 bytes in "));
  const CliResult down = runCli(on(sim, {"emu", "download", "-o", dir.file("back.bin")}));
  EXPECT_EQ(down.code, cli::kOk) << down.err;
  EXPECT_EQ(readFile(dir.file("back.bin")), bytes);
}

TEST_F(Cli, RunWithTracePrintsTheTargetsAccessesInOrder) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const CliResult run = runCli(on(sim, {"emu", "run", "-m", "93c66 16bit", "--trace", "--for", "1"}));
  EXPECT_EQ(run.code, cli::kOk) << run.err;
  // The simulator's target: reads of 0 and 1, writes of 0x10 and 0x11, a read of 0x10, an
  // access of kind 3 at 0x3FF.
  EXPECT_EQ(run.out, "02:0000\n02:0001\n01:0010\n01:0011\n02:0010\n03:03FF\n");
  EXPECT_THAT(run.err, HasSubstr("Emulator Started.\nStopping Emulator...\nEmulator Stopped.\n"));
  sim.stop();
  const auto wire = wireLog(dir.file("wire.log"));
  // Setup for "93c66 16bit" in run mode, the run with trace on, one poll to stop.
  EXPECT_THAT(wire, ::testing::IsSupersetOf({"W 05 03 00 08 10 00 1B", "W 02 06 01 07", "W FF"}));
}

TEST_F(Cli, SniffPrintsTheCaptureWithoutItsEndByte) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const CliResult sniff = runCli(on(sim, {"sniff", "-m", "24c256", "--for", "1"}));
  EXPECT_EQ(sniff.code, cli::kOk) << sniff.err;
  const auto captured = lines(sniff.out);
  ASSERT_GE(captured.size(), 2u);
  for (std::size_t i = 0; i < captured.size(); ++i)
    EXPECT_EQ(captured[i], i % 2 == 0 ? "S A0 W 00 10 P" : "S A1 R 3C 5A? N P") << "line " << i;
  EXPECT_EQ(sniff.out.back(), '\n');
  EXPECT_THAT(sniff.err, HasSubstr("Sniffer Started.\nStopping Sniffer...\nSniffer Stopped.\n"));
}

TEST_F(Cli, CtrlCStopsARunThroughTheStopHandshake) {
  SimProcess sim({"--stop-mode", "busy-sync", "--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const CliResult run = runCli(on(sim, {"emu", "run", "-m", "93c46 8bit"}), {"Emulator Started."});
  EXPECT_EQ(run.code, cli::kOk) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Emulator Started.\nStopping Emulator...\nEmulator Stopped.\n"));
  sim.stop();
  // After the run request the host writes two polls (busy to the first, ready to the
  // second), then purges and closes the port. (Purges close together may show as one.)
  const auto wire = wireLog(dir.file("wire.log"));
  const auto runAt = std::find(wire.begin(), wire.end(), "W 02 06 00 06");
  ASSERT_NE(runAt, wire.end());
  std::vector<std::string> after(runAt + 1, wire.end());
  after.erase(std::unique(after.begin(), after.end()), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"W FF", "PURGE", "DTR 0"}));
  EXPECT_EQ(std::count(runAt, wire.end(), "W FF"), 2);
}

TEST_F(Cli, SecondCtrlCEndsAtOnceAndClosesThePort) {
  // The device never answers the polls: only the second Ctrl+C keeps the stop from waiting
  // five reads of 5 s.
  SimProcess sim({"--stop-mode", "silent", "--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const CliResult run =
      runCli(on(sim, {"emu", "run", "-m", "93c46 8bit"}), {"Emulator Started.", "Ctrl+C again to quit now"});
  EXPECT_EQ(run.code, cli::kInterrupted);
  // The stop that got no answer said how to end it; what the abort made of it is not shown.
  EXPECT_THAT(run.err, HasSubstr("Stopping Emulator...\nStopping... (Ctrl+C again to quit now)\nInterrupted.\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Error: ")));
  sim.stop();
  const auto wire = wireLog(dir.file("wire.log"));
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire.back(), "DTR 0");  // the port was closed
}

TEST_F(Cli, CtrlCDuringAChipWriteSaysTheChipIsPartlyWritten) {
  SimProcess sim({"--line-rate", "921600"});
  ASSERT_FALSE(sim.announced().empty());
  writeFile(dir.file("in.bin"), pattern(131072));
  const CliResult r =
      runCli(on(sim, {"-b", "921600", "chip", "write", "-m", "24c1024", dir.file("in.bin")}), {"Writing "});
  EXPECT_EQ(r.code, cli::kInterrupted);
  EXPECT_THAT(lines(r.err).back(), "Interrupted. The chip is now partly written.");
  EXPECT_THAT(r.err, Not(HasSubstr("Error: ")));
}

// What a new user types, right or wrong, and what comes back; none of it reaches a device.
TEST_F(Cli, CommandLineConventions) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> shown;     // in stdout and stderr together
    std::vector<std::string> notShown;
  };
  const std::string forSays =
      "--for takes a time above 0 and at most a year: seconds (10, 0.5) or with a unit (500ms, 1s, 2m, 1h)";
  const std::string file = dir.file("missing.s28");
  const Case cases[] = {
      {{"foo"}, cli::kUsage, {"unknown command 'foo'\n"}, {"subcommand is required", "did you mean"}},
      {{}, cli::kUsage, {"quillet-cli needs a command: ports, models, info, chip, emu, sniff, trace, image, job."}, {"subcommand is required"}},
      {{"-q", "chip"}, cli::kUsage, {"quillet-cli chip needs a command: read, write, verify, erase, blank-check."}, {}},
      {{"version"}, cli::kUsage, {"unknown command 'version'; did you mean '--version'?"}, {}},
      {{"prots"}, cli::kUsage, {"unknown command 'prots'; did you mean 'ports'?"}, {}},
      {{"-q", "chip", "reed", "-m", "24c02"}, cli::kUsage, {"unknown command 'reed' for 'chip'; did you mean 'read'?"}, {}},
      {{"quiet"}, cli::kUsage, {"did you mean '--quiet'?"}, {}},
      {{"help", "foo"}, cli::kUsage, {"unknown command 'foo'"}, {}},
      {{"help"}, cli::kOk, {"Usage: quillet-cli [OPTIONS] SUBCOMMAND", "Exit codes:", "  130  ended at once"}, {}},
      {{"help", "chip"}, cli::kOk, {"Usage: quillet-cli chip", "read the whole chip into an image file"}, {"Exit codes:"}},
      {{"chip", "help"}, cli::kOk, {"Usage: quillet-cli chip"}, {}},
      {{"help", "chip", "write"},
       cli::kOk,
       {"Usage: quillet-cli chip write", "image file (BIN, Intel HEX or S-record)", "--no-verify ", "s28",
        "partly written"},
       {"{false}", "BIN file", "Exit codes:"}},
      {{"emu", "download", "--help"}, cli::kOk, {"image file (BIN, Intel HEX or S-record) to write"}, {"Exit codes:"}},
      {{"ports", "--help"}, cli::kOk, {"--json"}, {"-p", "Ctrl+C", "Exit codes:"}},
      {{"models", "--help"}, cli::kOk, {"--json"}, {"-p", "Ctrl+C", "Exit codes:"}},
      {{"emu", "run", "--help"}, cli::kOk, {"Ctrl+C", "--for TIME", "500ms"}, {"Exit codes:"}},
      {{"emu", "run", "-m", "93c66", "--for", "1"}, cli::kUsage,
       {"Unknown model \"93c66\"; did you mean \"93c66 8bit\" or \"93c66 16bit\"?"}, {}},
      {{"chip", "read", "-m", "24c20", "-o", dir.file("x.bin")}, cli::kUsage, {"did you mean \"24c02\"?"}, {}},
      {{"sniff", "-m", "93c46-8bit"}, cli::kUsage, {"\"93c46-8bit\" is a Microwire model; this command needs an I2C model"}, {}},
      {{"emu", "run", "-m", "24c02"}, cli::kUsage, {"\"24c02\" is an I2C model; this command needs a Microwire model"}, {}},
      // Every name --format takes is taken, like the extensions; the missing file is then the fault.
      {{"chip", "verify", "-m", "24c02", "--format", "s28", file}, cli::kFile, {"Cannot open file"}, {}},
      {{"chip", "verify", "-m", "24c02", "--format", "mot", file}, cli::kFile, {"Cannot open file"}, {}},
      {{"chip", "verify", "-m", "24c02", "--format", "elf", file}, cli::kUsage, {"unknown format 'elf'"}, {}},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(c.args);
    const std::string both = r.out + r.err;
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, c.code) << what << "\n" << both;
    for (const auto& t : c.shown) EXPECT_THAT(both, HasSubstr(t)) << what;
    for (const auto& t : c.notShown) EXPECT_THAT(both, Not(HasSubstr(t))) << what;
  }
  // The top help holds the exit codes once; no command repeats them.
  const CliResult help = runCli({"--help"});
  EXPECT_EQ(help.out.find("Exit codes:"), help.out.rfind("Exit codes:"));

  for (const char* seconds : {"nan", "inf", "abc", "0", "-1", "1e10", "31536001", "0x10", "", "5sec", "1d"}) {
    for (const char* command : {"emu run -m 93c46-8bit", "sniff -m 24c02"}) {
      std::vector<std::string> args;
      std::istringstream words(command);
      for (std::string w; words >> w;) args.push_back(w);
      args.insert(args.end(), {"--for", seconds});
      const CliResult r = runCli(args);
      EXPECT_EQ(r.code, cli::kUsage) << command << " --for " << seconds;
      EXPECT_THAT(r.err, HasSubstr(forSays)) << command << " --for " << seconds;
      EXPECT_LT(r.err.size(), 200u) << r.err;  // a plain sentence, no range ending in a 300-digit number
    }
  }
}

// -p takes what `ports` shows; a simulator killed without tidying up leaves its link, which
// is no longer listed.
TEST_F(Cli, PortsNamesASimulatorByItsShortNameUntilItIsGone) {
  SimProcess sim({"--name", "sim-one"});
  ASSERT_FALSE(sim.announced().empty());
  const CliResult ports = runCli({"ports"});
  EXPECT_EQ(ports.code, cli::kOk);
  EXPECT_THAT(lines(ports.out), ::testing::Contains("sim-one  simulator  " + sim.announced()));
  // --names: what -p takes and nothing else, for shell completion.
  const CliResult names = runCli({"ports", "--names"});
  EXPECT_EQ(names.code, cli::kOk);
  EXPECT_THAT(lines(names.out), ::testing::Contains("sim-one"));
  EXPECT_THAT(names.out, Not(HasSubstr("simulator")));
  EXPECT_EQ(runCli({"ports", "--names", "--json"}).code, cli::kUsage);
  const CliResult info = runCli({"-p", "sim-one", "info", "--json"});
  EXPECT_EQ(info.code, cli::kOk) << info.err;
  EXPECT_EQ(nlohmann::json::parse(info.out)["serial"], 305419896);

  sim.killHard();
  ASSERT_TRUE(std::filesystem::is_symlink(sim.announced()));  // left behind
  const CliResult after = runCli({"ports", "--json"});
  EXPECT_THAT(after.out, Not(HasSubstr("sim-one")));
  EXPECT_EQ(runCli({"-p", "sim-one", "info"}).code, cli::kPort);
}

TEST_F(Cli, ExitCodesTellWhatWentWrong) {
  SimProcess sim({"--bad-check", "SETUP"});
  ASSERT_FALSE(sim.announced().empty());
  writeFile(dir.file("in.bin"), pattern(256));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"models"}, cli::kOk, ""},
      {{"chip", "read", "-o", dir.file("x.bin")}, cli::kUsage, "--model is required"},
      {{"chip", "read", "-m", "27c512", "-o", dir.file("x.bin")}, cli::kUsage, "Unknown model \"27c512\""},
      {{"-p", dir.file("no-such-port"), "info"}, cli::kPort, "No such file or directory"},
      {on(sim, {"chip", "read", "-m", "24c02", "-o", dir.file("x.bin")}), cli::kDevice,
       "Error: 1 (no valid reply to the setup request)"},
      {on(sim, {"chip", "write", "-m", "24c02", dir.file("missing.bin")}), cli::kFile, "Cannot open file"},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args.back();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin")));
}

// With --json a failed device operation tells scripts what failed on stdout, and keeps its
// exit code; a port that did not open adds the reason.
TEST_F(Cli, JsonGivesAFailedOperationsErrorObject) {
  SimProcess sim({"--bad-check", "SETUP"});
  ASSERT_FALSE(sim.announced().empty());
  using Json = nlohmann::json;
  struct Case {
    std::vector<std::string> args;
    int code;
    Json error;
  };
  const Case cases[] = {
      {on(sim, {"chip", "read", "-m", "24c02", "-o", dir.file("x.bin"), "--json"}), cli::kDevice,
       {{"name", "setup_no_reply"}, {"number", 1}, {"meaning", "no valid reply to the setup request"}}},
      {on(sim, {"chip", "blank-check", "-m", "24c02", "--json"}), cli::kDevice,
       {{"name", "setup_no_reply"}, {"number", 1}, {"meaning", "no valid reply to the setup request"}}},
      {{"-p", dir.file("no-such-port"), "info", "--json"}, cli::kPort,
       {{"name", "port_not_opened"},
        {"number", 100},
        {"meaning", "the port could not be opened"},
        {"reason", "No such file or directory"}}},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(Json::parse(r.out), (Json{{"error", c.error}})) << r.out;
  }
  // The port's reason stays on its own line for a person too.
  EXPECT_THAT(runCli({"-p", dir.file("no-such-port"), "info"}).err,
              HasSubstr("Cannot open " + dir.file("no-such-port") + ": No such file or directory.\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin")));
}

TEST_F(Cli, APortThatAnotherProgramHoldsIsReportedBusy) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto held = link::systemPortOpener()(link::devicePathFor(sim.announced()));
  ASSERT_TRUE(held);
  const CliResult r = runCli(on(sim, {"info"}));
  EXPECT_EQ(r.code, cli::kPort);
  EXPECT_THAT(r.err, HasSubstr("Error: 100 (the port could not be opened)"));
  EXPECT_THAT(r.err, HasSubstr("busy"));
}

TEST_F(Cli, PortsJsonListsTheSimulatorAndInfoPicksItAlone) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const CliResult ports = runCli({"ports", "--json"});
  EXPECT_EQ(ports.code, cli::kOk);
  const auto doc = nlohmann::json::parse(ports.out);
  EXPECT_THAT(doc["ports"], ::testing::Contains(nlohmann::json{{"name", sim.announced()}, {"kind", "simulator"}}));

  for (const auto& p : doc["ports"])
    if (p["kind"] == "usb") GTEST_SKIP() << "a USB serial port is attached: no single port to pick";
  const CliResult info = runCli({"info", "--json"});
  EXPECT_EQ(info.code, cli::kOk) << info.err;
  const auto device = nlohmann::json::parse(info.out);
  EXPECT_EQ(device["version"], "eee 2.0");
  EXPECT_EQ(device["serial"], 305419896);
  EXPECT_EQ(device["signature"], "1E9587");
  EXPECT_EQ(device["emulator_bytes"], 2048);
}

// The file's type as lstat sees it.
std::filesystem::file_type kindOf(const std::string& path) { return std::filesystem::symlink_status(path).type(); }

// The request codes of the frames in a wire log (the second byte of each host write).
std::vector<int> requestCodes(const std::vector<std::string>& wire) {
  std::vector<int> codes;
  for (const auto& l : wire) {
    std::istringstream in(l);
    std::string w, length, code;
    if (in >> w >> length >> code && w == "W") codes.push_back(std::stoi(code, nullptr, 16));
  }
  return codes;
}

// Device nodes of our own (/dev/null's and /dev/full's numbers) as -o: written in place and
// still device nodes afterwards; the full one is a file error.
TEST_F(Cli, OutputIntoADeviceNodeKeepsTheNode) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const std::string null = dir.file("null"), full = dir.file("full");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"chip", "read", "-m", "24c02", "-o", null}, cli::kOk, ""},
      {{"chip", "read", "-m", "24c02", "-o", full}, cli::kFile, "Write error on file \"" + full + "\". No space left on device.\n"},
      {{"emu", "download", "-o", full}, cli::kFile, "Write error on file \"" + full + "\". No space left on device.\n"},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(on(sim, c.args));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.err, ::testing::EndsWith(c.err));
    EXPECT_EQ(kindOf(c.args.back()), std::filesystem::file_type::character) << c.args.back();
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // nothing left beside them
}

// -o through a link writes the file it points at; -o - writes the image to stdout.
TEST_F(Cli, OutputThroughALinkOrToStdout) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto bytes = pattern(2048, 5);
  writeFile(dir.file("in.bin"), bytes);
  ASSERT_EQ(runCli(on(sim, {"-q", "emu", "upload", dir.file("in.bin")})).code, cli::kOk);

  writeFile(dir.file("real.bin"), {1, 2, 3});
  std::filesystem::create_symlink("real.bin", dir.file("link.bin"));
  const CliResult viaLink = runCli(on(sim, {"-q", "emu", "download", "-o", dir.file("link.bin")}));
  EXPECT_EQ(viaLink.code, cli::kOk) << viaLink.err;
  EXPECT_EQ(kindOf(dir.file("link.bin")), std::filesystem::file_type::symlink);
  EXPECT_EQ(readFile(dir.file("real.bin")), bytes);

  const CliResult toStdout = runCli(on(sim, {"-q", "emu", "download", "-o", "-"}));
  EXPECT_EQ(toStdout.code, cli::kOk) << toStdout.err;
  EXPECT_EQ(std::vector<std::uint8_t>(toStdout.out.begin(), toStdout.out.end()), bytes);
  const CliResult chip = runCli(on(sim, {"chip", "read", "-m", "24c02", "-o", "-"}));
  EXPECT_EQ(chip.code, cli::kOk) << chip.err;
  EXPECT_EQ(chip.out.size(), 256u);
  EXPECT_THAT(chip.err, HasSubstr("Saved to the standard output.\n"));
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// A simulator that dies (killed without tidying up) or pulls its device out (closes its side
// of the pty) under each long operation: the command ends at once with the port's exit code,
// the step's "Error: N" and a sentence that names the port, whatever it was waiting for.
TEST_F(Cli, ADeviceThatGoesAwayEndsEveryOperationWithThePortCode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* started;  // a run: the output after which the device goes (on stdout for a capture)
    std::size_t after;    // a transfer: the host bytes after which it goes
    const char* errorLine;
  };
  writeFile(dir.file("in.bin"), pattern(256));
  // Connect sends three frames of three bytes; a chip transfer's setup frame has seven.
  const Case cases[] = {
      {"run with trace", {"emu", "run", "-m", "93c66 16bit", "--trace"}, "Emulator Started.", 0, "Error: 10"},
      {"run without trace", {"emu", "run", "-m", "93c66 16bit"}, "Emulator Started.", 0, "Error: 10"},
      {"sniff", {"sniff", "-m", "24c256"}, "S A0 W", 0, "Error: 10"},
      {"chip read", {"chip", "read", "-m", "24c02", "-o", dir.file("out.bin")}, nullptr, 9 + 7 + 9, "Error: 3"},
      {"chip write", {"chip", "write", "-m", "24c02", dir.file("in.bin")}, nullptr, 9 + 7 + 135 + 10, "Error: 3"},
      {"upload", {"emu", "upload", dir.file("in.bin")}, nullptr, 9 + 135 + 50, "Error: 1"},
      {"download", {"emu", "download", "-o", dir.file("out.bin")}, nullptr, 9 + 2 * 6 + 3, "Error: 1"},
  };
  for (const auto& c : cases) {
    for (const bool killed : {true, false}) {
      std::vector<std::string> options;
      if (!c.started) options = {killed ? "--die-after" : "--unplug-after", std::to_string(c.after)};
      SimProcess sim(options);
      ASSERT_FALSE(sim.announced().empty());
      const std::string label = link::portLabel(sim.announced());
      const auto meanwhile = [&](const CliResult& soFar) {
        if (!c.started || (soFar.err + soFar.out).find(c.started) == std::string::npos) return false;
        if (killed) sim.killHard();
        else sim.unplug();
        return true;
      };
      const CliResult r = runCli(on(sim, c.args), {}, {}, {}, meanwhile);
      const std::string what = std::string(c.name) + (killed ? ", simulator killed" : ", pty closed");
      EXPECT_EQ(r.code, cli::kPort) << what << "\n" << r.err;
      EXPECT_THAT(r.err, ::testing::EndsWith(std::string(c.errorLine) +
                                             " (the device went away)\nDisconnected.\nThe device on " + label +
                                             " went away.\n"))
          << what;
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin"))) << what;
    }
  }
}

// stdout that takes nothing (a full device, a reader that went away) ends the command with a
// file error; a run is stopped through its stop handshake first.
TEST_F(Cli, AFullOrClosedStdoutIsAFileError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string full = "Write error on the standard output. No space left on device.\n";
  for (const auto& args : {std::vector<std::string>{"models"}, {"models", "--json"}, {"ports", "--json"}}) {
    const CliResult r = runCli(args, {}, {"/dev/full"});
    EXPECT_EQ(r.code, cli::kFile) << args[0];
    EXPECT_EQ(r.err, full) << args[0];
  }

  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  // Far longer than the trace takes to fail: the run ends at the first line it cannot write.
  const CliResult closed = runCli(on(sim, {"emu", "run", "-m", "93c66 16bit", "--trace", "--for", "60"}), {}, {"", true});
  EXPECT_EQ(closed.code, cli::kFile);
  EXPECT_THAT(closed.err,
              ::testing::EndsWith("Stopping Emulator...\nEmulator Stopped.\nWrite error on the standard output. Broken pipe.\n"));
  const CliResult intoFull =
      runCli(on(sim, {"emu", "run", "-m", "93c66 16bit", "--trace", "--for", "60", "-o", "/dev/full"}));
  EXPECT_EQ(intoFull.code, cli::kFile);
  EXPECT_THAT(intoFull.err,
              ::testing::EndsWith("Emulator Stopped.\nWrite error on file \"/dev/full\". No space left on device.\n"));
  sim.stop();
  // Each run was stopped by the device's stop handshake: a poll after each run request.
  const auto wire = wireLog(dir.file("wire.log"));
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 02 06 01 07"), 2);
  EXPECT_GE(std::count(wire.begin(), wire.end(), "W FF"), 2);
}

// Files that do not fit the target are refused, naming both sizes or the first address beyond,
// before any write frame reaches the device; so is an empty file.
TEST_F(Cli, FilesThatDoNotFitAreRefusedBeforeAnyWrite) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  writeFile(dir.file("512.bin"), pattern(512));
  writeFile(dir.file("128k.bin"), pattern(131072));
  writeFile(dir.file("4096.bin"), pattern(4096));
  writeFile(dir.file("empty.bin"), {});
  const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // One byte at 0x10000, one at 0x20000: past a 24c02, and just past a 24c1024.
  writeFile(dir.file("64k.hex"), text(":020000040001F9\n:0100000011EE\n:00000001FF\n"));
  writeFile(dir.file("128k.hex"), text(":020000040002F8\n:0100000011EE\n:00000001FF\n"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"chip", "write", "-m", "24c02", dir.file("512.bin")},
       "The file \"" + dir.file("512.bin") + "\" has 512 bytes; the 24c02 holds 256. Give --truncate to write its first 256 bytes.\n"},
      {{"chip", "write", "-m", "24c02", dir.file("128k.bin")}, "has 131072 bytes; the 24c02 holds 256."},
      {{"chip", "write", "-m", "24c02", dir.file("64k.hex")},
       "Cannot read file \"" + dir.file("64k.hex") + "\". Line 2: address 0x10000 is beyond the 24c02 (256 bytes).\n"},
      {{"chip", "write", "-m", "24c1024", dir.file("128k.hex")}, "Line 2: address 0x20000 is beyond the 24c1024 (131072 bytes)."},
      {{"chip", "write", "-m", "24c02", dir.file("empty.bin")},
       "The file \"" + dir.file("empty.bin") + "\" is empty; to erase a chip use `quillet-cli chip erase`.\n"},
      {{"emu", "upload", dir.file("4096.bin")}, "has 4096 bytes; the emulator holds 2048. Give --truncate"},
      {{"emu", "upload", dir.file("64k.hex")}, "Line 2: address 0x10000 is beyond the emulator (2048 bytes)."},
      {{"emu", "upload", dir.file("empty.bin")}, "The file \"" + dir.file("empty.bin") + "\" is empty.\n"},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(on(sim, c.args));
    EXPECT_EQ(r.code, cli::kFile) << c.args.back() << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args.back();
  }
  sim.stop();
  const auto codes = requestCodes(wireLog(dir.file("wire.log")));
  EXPECT_THAT(codes, Not(::testing::Contains(link::CMD_CHIP_WRITE)));
  EXPECT_THAT(codes, Not(::testing::Contains(link::CMD_EMU_WRITE)));
}

// --truncate writes a longer file's first bytes and says so; without it the verify of that
// file finds the chip different, naming both lengths.
TEST_F(Cli, TruncateWritesTheFirstBytesAndALongerFileNeverVerifies) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto bytes = pattern(512, 4);
  writeFile(dir.file("512.bin"), bytes);
  const CliResult write = runCli(on(sim, {"chip", "write", "-m", "24c02", "--truncate", dir.file("512.bin")}));
  EXPECT_EQ(write.code, cli::kOk) << write.err;
  EXPECT_THAT(write.err, HasSubstr("has 512 bytes; the 24c02 holds 256. Writing its first 256 bytes (--truncate).\n"));
  EXPECT_THAT(write.err, HasSubstr("Written.\n"));
  EXPECT_THAT(write.err, HasSubstr("Verifying against " + dir.file("512.bin") + "\nVerified (0x0000-0x00FF).\n"));
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "read", "-m", "24c02", "-o", dir.file("back.bin")})).code, cli::kOk);
  EXPECT_EQ(readFile(dir.file("back.bin")), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 256));

  const CliResult verify = runCli(on(sim, {"-q", "chip", "verify", "-m", "24c02", dir.file("512.bin")}));
  EXPECT_EQ(verify.code, cli::kMismatch);
  EXPECT_EQ(verify.err, "Differs: the file has 512 bytes, the chip 256.\n");
  EXPECT_EQ(runCli(on(sim, {"-q", "chip", "verify", "-m", "24c02", "--truncate", dir.file("512.bin")})).code, cli::kOk);
}

}  // namespace
}  // namespace quillet::testing
