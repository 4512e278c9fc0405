// What someone diagnosing a link sees: the wire trace, and the reason a port did not open;
// and a Connect that is cut short by the window closing while the port opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "link/port_list.h"
#include "link/port_trace.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

// The trace's lines without their timestamps.
Lines traceLines(const std::string& path) {
  Lines lines;
  std::string text;
  for (std::uint8_t b : readFile(path)) text += static_cast<char>(b);
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    const std::string line = text.substr(from, nl - from);
    const std::size_t space = line.find(' ', line.find('.'));
    lines.push_back(line.substr(space + 1));
  }
  return lines;
}

TEST(Trace, ConnectLeavesEveryPortCallInOrderWithItsBytes) {
  TempDir dir;
  const std::string file = dir.file("trace.txt");
  SimBench b;
  link::Connection conn(link::tracedOpener(b.dev->opener(kSimPath), link::TraceSink::toFile(file)), b.dev->clock());
  device::Session session(conn, b.report);
  b.fw().config().beforeReady = {0x00};
  device::bInfoClick(session, device::ConnectAs::Spy, kSimPath, "4000000");
  conn.closecom();
  EXPECT_THAT(traceLines(file),
              ElementsAre("open /dev/ttySIM0", "configure 4000000 parity 0 bits 8 stop 0",
                          "timeouts 500/0/10000/100/1000", "timeouts 1500/0/50/100/1000", "dtr 1", "read 1/1: 00",
                          "read 1/1: 24", "read 0/1:", "purge", "timeouts 1500/0/5000/100/1000", "write 3/3: 01 81 81",
                          "read 1/1: 07", "read 8/8: 65 65 65 20 32 2E 30 69", "write 3/3: 01 82 82", "read 1/1: 04",
                          "read 5/5: 78 56 34 12 08", "write 3/3: 01 84 84", "read 1/1: 03", "read 4/4: 1E 95 87 0C",
                          "close /dev/ttySIM0"));
}

TEST(Trace, FailedOpenGivesTheSystemsReasonToTheTraceAndTheFacesWhileTheLogKeepsErrorHundred) {
  TempDir dir;
  const std::string file = dir.file("trace.txt");
  SimBench b;
  b.dev->refuseOpen = true;
  link::Connection conn(link::tracedOpener(b.dev->opener(kSimPath), link::TraceSink::toFile(file)), b.dev->clock());
  device::Session session(conn, b.report);
  EXPECT_EQ(device::bInfoClick(session, device::ConnectAs::Spy, kSimPath, "4000000").error().logNumber(), 100);
  EXPECT_THAT(b.report.log, ElementsAre("Connecting...", "Error: 100", ""));
  EXPECT_EQ(conn.openFailure().text, "Device or resource busy");
  EXPECT_THAT(traceLines(file), ElementsAre("open /dev/ttySIM0 failed: Device or resource busy"));
}

TEST(Trace, EnvironmentChoosesTheSinkAndOffLeavesTheOpenerUnwrapped) {
  TempDir dir;
  const std::string file = dir.file("env-trace.txt");
  SimBench b;
  const auto traced = [&](const char* value) {
    if (value) setenv("QUILLET_TRACE", value, 1);
    else unsetenv("QUILLET_TRACE");
    return link::traceSinkFromEnvironment() != nullptr;
  };
  EXPECT_FALSE(traced(nullptr));
  EXPECT_FALSE(traced(""));
  EXPECT_FALSE(traced("0"));
  EXPECT_TRUE(traced("1"));
  setenv("QUILLET_TRACE", file.c_str(), 1);
  auto port = link::withTraceFromEnvironment(b.dev->opener(kSimPath))(kSimPath).take();
  ASSERT_TRUE(port);
  port->purge();
  port.reset();
  unsetenv("QUILLET_TRACE");
  EXPECT_THAT(traceLines(file), ElementsAre("open /dev/ttySIM0", "purge", "close /dev/ttySIM0"));
  // Off: the opener is handed back as it came, with nothing between it and the port.
  using RawOpener = link::OpenResult (*)(const std::string&);
  const RawOpener bare = [](const std::string&) -> link::OpenResult { return nullptr; };
  EXPECT_NE(link::withTraceFromEnvironment(bare).target<RawOpener>(), nullptr);
}

TEST(ConnectAbort, ClosingTheWindowWhileThePortOpensEndsConnectWithoutTheReadyByteWait) {
  SimBench b;
  link::Connection* conn = nullptr;
  auto inner = b.dev->opener(kSimPath);
  // The close request lands while the open is under way, before the port is installed.
  link::Connection aborting(
      [&](const std::string& path) {
        auto port = inner(path);
        conn->abort();
        return port;
      },
      b.dev->clock());
  conn = &aborting;
  device::Session session(aborting, b.report);
  device::bInfoClick(session, device::ConnectAs::Spy, kSimPath, "4000000");
  EXPECT_THAT(b.report.log, ElementsAre("Connecting...", "Error: 100", ""));
  EXPECT_FALSE(aborting.isOpen());
  EXPECT_EQ(b.dev->closes, 1);
  EXPECT_EQ(b.now(), 0);  // no pause and none of the 60 ready-byte reads ran
  EXPECT_TRUE(b.dev->events().empty());  // DTR never rose, nothing was written
}

}  // namespace
}  // namespace quillet::testing
