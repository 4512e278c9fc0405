// Recorded sessions: the record quillet-cli --record writes, tessaly-sim --replay serving it
// back to the same command (same log lines, output and exit code), the first divergence of a
// host that does something else, and every field report kept in tests/sessions/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "link/session_file.h"
#include "sim/replay_device.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = link::SessionEvent::Kind;

std::string textOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- the format ----------------------------------------------------------------------

TEST(SessionFile, EventsReadBackAsTheyWereWritten) {
  std::string text = link::sessionHeader("quillet-cli 0.1");
  std::vector<link::SessionEvent> events(7);
  events[0].kind = Kind::Open, events[0].portKind = "serial", events[0].path = "/dev/tty USB0";
  events[1].kind = Kind::Baud, events[1].baud = 921600, events[1].us = 5;
  events[2].kind = Kind::Dtr, events[2].raised = true, events[2].us = 1000000;
  events[3].kind = Kind::Device, events[3].bytes = {0x24}, events[3].us = 1100000;
  events[4].kind = Kind::Purge, events[4].us = 1200001;
  events[5].kind = Kind::Host, events[5].bytes = {0x01, 0x81, 0x81}, events[5].us = 1200002;
  events[6].kind = Kind::Close, events[6].us = 12345678901;
  for (const auto& e : events) text += link::formatSessionEvent(e);
  EXPECT_THAT(link::formatSessionEvent(events[5]), "1.200002 host 01 81 81\n");
  EXPECT_THAT(link::formatSessionEvent(events[0]), "0.000000 open serial /dev/tty USB0\n");

  const link::Session s = link::parseSession(text);
  EXPECT_EQ(s.program, "quillet-cli 0.1");
  ASSERT_EQ(s.events.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(link::formatSessionEvent(s.events[i]), link::formatSessionEvent(events[i])) << i;
    EXPECT_EQ(s.events[i].line, static_cast<int>(i) + 4);  // after the header's three lines
  }
}

TEST(SessionFile, ABrokenFileIsRefusedNamingTheLine) {
  const std::string head = "quillet-session 1\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a Quillet session file"},
      {"W 01 81 81\n", "not a Quillet session file"},
      {"quillet-session 2\n", "session format 2, this program reads format 1"},
      {head + "0.1 host 01 8G\n", "line 2: bad byte \"8G\""},
      {head + "0.1 host\n", "line 2: no bytes"},
      {head + "# note\n0.1 jump 01\n", "line 3: unknown event \"jump\""},
      {head + "0.2 purge\n0.1 purge\n", "line 3: time goes back"},
      {head + "-1 purge\n", "line 2: bad time \"-1\""},
      {head + "0.1 dtr 2\n", "line 2: dtr needs 0 or 1"},
  };
  for (const auto& [text, error] : cases) {
    try {
      link::parseSession(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const link::SessionError& e) {
      EXPECT_EQ(std::string(e.what()), error) << text;
    }
  }
}

// ---- the replayed device, in-process ----------------------------------------------------

struct Replay {
  explicit Replay(const std::string& events, bool fast = true)
      : dev(link::parseSession("quillet-session 1\n" + events), fast, [this](const std::string& l) { said.push_back(l); }) {}
  std::string out() {
    std::uint8_t buf[256];
    const std::size_t n = dev.take(buf, sizeof buf);
    return link::hexBytes(buf, n);
  }
  void write(std::vector<std::uint8_t> b, std::int64_t ms = 0) { dev.hostWrite(b.data(), b.size(), ms); }
  sim::ReplayDevice dev;
  std::vector<std::string> said;
};

constexpr const char* kConnectLike =
    "0.000 open serial /dev/x\n0.001 dtr 1\n0.100 device 24\n0.200 purge\n0.201 host 01 81 81\n"
    "0.202 device 02 41 42\n0.203 device 03\n0.300 dtr 0\n0.400 dtr 1\n0.500 device 5A\n0.600 close\n";

TEST(ReplayDevice, AnswersWhatTheDeviceSentWhileTheHostDoesAsItDid) {
  Replay r(kConnectLike);
  EXPECT_EQ(r.out(), "");  // nothing before the host opens the port
  r.dev.setDtr(true, 0);   // the open; the recorded "dtr 1" after it changes no level
  r.dev.advance(99);
  EXPECT_EQ(r.out(), "");  // the ready byte keeps its pace even when fast
  r.dev.advance(100);
  EXPECT_EQ(r.out(), " 24");
  r.dev.hostPurge(0);
  r.dev.hostPurge(0);  // the flush of the open, seen late: passed over
  r.write({0x01, 0x81});
  EXPECT_EQ(r.out(), "");  // the request is not whole yet
  r.write({0x81});
  r.dev.advance(0);
  EXPECT_EQ(r.out(), " 02 41 42 03");
  r.dev.setDtr(false, 0);
  r.dev.advance(0);
  EXPECT_EQ(r.out(), "");  // the pulse is not over
  r.dev.setDtr(true, 0);
  r.dev.advance(100);
  EXPECT_EQ(r.out(), " 5A");
  r.dev.setDtr(false, 0);  // the close
  EXPECT_TRUE(r.dev.finished());
  EXPECT_THAT(r.said, ElementsAre("replay: the whole session was served"));
}

TEST(ReplayDevice, KeepsTheRecordedPaceFromTheHostsLastStep) {
  Replay r(kConnectLike, false);
  r.dev.setDtr(true, 1000);
  r.dev.advance(1098);
  EXPECT_EQ(r.out(), "");
  EXPECT_EQ(r.dev.nextEventMs(), 1100);  // 100 ms after the open, as recorded
  r.dev.advance(1100);
  EXPECT_EQ(r.out(), " 24");
  r.write({0x01, 0x81, 0x81}, 5000);  // the recorded purge was merged away: not waited for
  r.dev.advance(5000);
  EXPECT_EQ(r.out(), "");
  r.dev.advance(5001);
  EXPECT_EQ(r.out(), " 02 41 42");
}

TEST(ReplayDevice, TheFirstDivergenceIsReportedAndTheDeviceFallsSilent) {
  struct Case {
    const char* name;
    std::function<void(Replay&)> host;
    std::string report;
  };
  const Case cases[] = {
      {"another byte in the second write",
       [](Replay& r) {
         r.write({0x01});
         r.write({0x82, 0x81});
       },
       "replay: the host diverged at byte 1 of what it wrote: expected 81 81 (session line 6), received 82 81"},
      {"DTR lowered instead of a request",
       [](Replay& r) { r.dev.setDtr(false, 0); },
       "replay: the host diverged at byte 0 of what it wrote: expected 01 81 81 (session line 6), received DTR "
       "lowered"},
      {"a request where the DTR pulse was",
       [](Replay& r) { r.write({0x01, 0x81, 0x81, 0xFF}); },
       "replay: the host diverged at byte 3 of what it wrote: expected DTR lowered (session line 9), received FF"},
  };
  for (const auto& c : cases) {
    Replay r(kConnectLike);
    r.dev.setDtr(true, 0);
    r.dev.advance(100);
    EXPECT_EQ(r.out(), " 24") << c.name;
    c.host(r);
    r.dev.advance(0);
    r.out();  // what the device answered before the divergence
    EXPECT_THAT(r.said, ElementsAre(c.report)) << c.name;
    EXPECT_TRUE(r.dev.diverged()) << c.name;
    r.write({0x01, 0x81, 0x81});
    r.dev.setDtr(false, 0);
    r.dev.setDtr(true, 0);
    r.dev.advance(100000);
    EXPECT_EQ(r.out(), "") << c.name;  // silent from then on, whatever comes
    EXPECT_EQ(r.said.size(), 1u) << c.name;
  }
}

// ---- record against tessaly-sim, replay through tessaly-sim --replay ---------------------

class SessionReplay : public ProgramTest {};

// One recorded run each (they take a second or two apiece, so ctest runs them side by side).
struct RecordCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> args;  // "{in}": a 256-byte image
  int code;
  std::string err;  // a line the recorded run shows
};

class RecordThenReplay : public SessionReplay, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordThenReplay, GivesTheRecordedRunsLogOutputAndExitCode) {
  const RecordCase& c = GetParam();
  writeFile(dir.file("in.bin"), pattern(256));
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "{in}" ? dir.file("in.bin") : a);
  const std::string session = dir.file("s.session");
  CliResult recorded;
  {
    SimProcess sim(c.simOptions);
    ASSERT_FALSE(sim.announced().empty());
    auto withRecord = on(sim, args);
    withRecord.insert(withRecord.begin(), {"--record", session});
    recorded = runCli(withRecord);
  }
  EXPECT_EQ(recorded.code, c.code) << recorded.err;
  EXPECT_THAT(recorded.err, HasSubstr(c.err));

  SimProcess replay({"--replay", session}, dir.file("replay.err"));
  ASSERT_FALSE(replay.announced().empty());
  const CliResult replayed = runCli(on(replay, args));
  replay.stop();
  EXPECT_EQ(replayed.code, recorded.code);
  EXPECT_EQ(lines(replayed.err), lines(recorded.err));
  EXPECT_EQ(lines(replayed.out), lines(recorded.out));
  EXPECT_THAT(textOf(dir.file("replay.err")), HasSubstr("the whole session was served"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordThenReplay,
    ::testing::Values(RecordCase{"ChipWriteWithABadCheck", {"--bad-check", "CHIP_WRITE"},
                                 {"chip", "write", "-m", "24c02", "{in}"}, cli::kDevice, "Error: 3"},
                      RecordCase{"EmulationWithTrace", {}, {"emu", "run", "-m", "93c66-16bit", "--trace", "--for", "1"},
                                 cli::kOk, "Emulator Stopped."},
                      RecordCase{"SnifferCapture", {}, {"sniff", "-m", "24c256", "--for", "1"}, cli::kOk,
                                 "Sniffer Stopped."}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

TEST_F(SessionReplay, AHostThatAsksForAnotherModelIsToldTheFirstDivergentByte) {
  const std::string session = dir.file("s.session");
  {
    SimProcess sim;
    ASSERT_FALSE(sim.announced().empty());
    const CliResult r = runCli({"--record", session, "-p", sim.announced(), "chip", "read", "-m", "24c02", "-o",
                                dir.file("a.bin")});
    ASSERT_EQ(r.code, cli::kOk) << r.err;
  }
  // The record itself: the connect, then the setup and the read request as the user asked.
  const std::string text = textOf(session);
  EXPECT_THAT(text, HasSubstr(" host 05 03 01 00 0B 01 08\n"));
  EXPECT_THAT(text, HasSubstr(" host 07 07 00 00 00 00 01 00 06\n"));

  SimProcess replay({"--replay", session, "--replay-fast"}, dir.file("replay.err"));
  ASSERT_FALSE(replay.announced().empty());
  // A 24c04 needs 512 bytes: the read request's length field differs, 22 bytes into what the
  // host wrote (three 3-byte requests, the 7-byte setup, 6 bytes of the read request).
  const CliResult r = runCli(on(replay, {"chip", "read", "-m", "24c04", "-o", dir.file("b.bin")}));
  replay.stop();
  EXPECT_EQ(r.code, cli::kDevice);
  EXPECT_THAT(r.err, HasSubstr("Error: 3"));
  EXPECT_THAT(lines(textOf(dir.file("replay.err"))),
              ElementsAre(::testing::MatchesRegex("tessaly-sim: replay: the host diverged at byte 22 of what it "
                                                  "wrote: expected 01 00 06 \\(session line [0-9]+\\), "
                                                  "received 02 00 05")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.bin")));
}

TEST_F(SessionReplay, ARecordThatCannotBeMadeStopsTheCommandBeforeThePortOpens) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const CliResult r = runCli({"--record", dir.file("no-such-folder/s.session"), "-p", sim.announced(), "info"});
  EXPECT_EQ(r.code, cli::kFile);
  EXPECT_THAT(r.err, HasSubstr("Cannot create file"));
  sim.stop();
  EXPECT_EQ(textOf(dir.file("wire.log")), "");  // the port was never opened
}

// ---- the field reports in tests/sessions -------------------------------------------------

// NAME.expect beside NAME.session: what the user ran and saw.
//   args ARG ...         quillet-cli's arguments after -p PORT ({out}: a scratch folder,
//                        {here}: tests/sessions)
//   fast                 replay with --replay-fast
//   exit N               its exit code
//   stderr TEXT          its stderr, a line each, in order (all of them; {out} and {here} too;
//                        a transfer's duration and rate, "in 0.05 s (40 kB/s)", as "in {time}")
//   stdout TEXT          its stdout, likewise
//   file PATH EXPECTED   PATH (with {out}) holds the same bytes as EXPECTED in tests/sessions
struct Expect {
  std::vector<std::string> args;
  bool fast = false;
  int exit = -1;
  std::vector<std::string> err, out;
  std::vector<std::pair<std::string, std::string>> files;
};

std::string expand(std::string s, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{out}", out}, {"{here}", QUILLET_SESSIONS_DIR}})
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

// The only lines that change from run to run are the transfers' summaries.
std::vector<std::string> untimed(std::vector<std::string> all) {
  static const std::regex timed(" in [0-9.]+ s \\([^)]*\\)$");
  for (std::string& l : all) l = std::regex_replace(l, timed, " in {time}");
  return all;
}

Expect readExpect(const std::string& path, const std::string& out) {
  Expect e;
  for (const std::string& l : lines(textOf(path))) {
    const std::size_t sp = l.find(' ');
    const std::string key = l.substr(0, sp), rest = sp == std::string::npos ? "" : l.substr(sp + 1);
    std::istringstream words(rest);
    if (key == "args") {
      for (std::string w; words >> w;) e.args.push_back(expand(w, out));
    } else if (key == "fast") {
      e.fast = true;
    } else if (key == "exit") {
      e.exit = std::stoi(rest);
    } else if (key == "stderr") {
      e.err.push_back(expand(rest, out));
    } else if (key == "stdout") {
      e.out.push_back(expand(rest, out));
    } else if (key == "file") {
      std::string produced, expected;
      words >> produced >> expected;
      e.files.emplace_back(expand(produced, out), std::string(QUILLET_SESSIONS_DIR) + "/" + expected);
    } else if (!key.empty() && key[0] != '#') {
      ADD_FAILURE() << path << ": unknown line " << l;
    }
  }
  return e;
}

TEST_F(SessionReplay, EveryKeptSessionStillGivesWhatItsUserSaw) {
  namespace fs = std::filesystem;
  std::vector<fs::path> sessions;
  for (const auto& f : fs::directory_iterator(QUILLET_SESSIONS_DIR))
    if (f.path().extension() == ".session") sessions.push_back(f.path());
  std::sort(sessions.begin(), sessions.end());
  ASSERT_FALSE(sessions.empty());
  for (const fs::path& session : sessions) {
    SCOPED_TRACE(session.filename().string());
    const fs::path out = dir.path() / session.stem();
    fs::create_directories(out);
    fs::path expectPath = session;
    const Expect e = readExpect(expectPath.replace_extension(".expect").string(), out.string());
    ASSERT_FALSE(e.args.empty()) << "no args in " << expectPath;

    std::vector<std::string> options = {"--replay", session.string()};
    if (e.fast) options.push_back("--replay-fast");
    const std::string simErr = (out / "replay.err").string();
    SimProcess replay(options, simErr);
    ASSERT_FALSE(replay.announced().empty());
    const CliResult r = runCli(on(replay, e.args));
    replay.stop();
    EXPECT_EQ(r.code, e.exit);
    EXPECT_EQ(untimed(lines(r.err)), e.err);
    EXPECT_EQ(lines(r.out), e.out);
    for (const auto& [produced, expected] : e.files) EXPECT_EQ(readFile(produced), readFile(expected)) << produced;
    EXPECT_THAT(textOf(simErr), Not(HasSubstr("diverged")));
  }
}

}  // namespace
}  // namespace quillet::testing
