// The I2C sniffer: start, the capture thread, the display tick and the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

struct Sniffer : ::testing::Test {
  // Connected as "Connect SPY" with the I2C family, in (scaled) real time: the capture
  // thread reads while the window's thread waits.
  void connect(sim::Config cfg = {}, int realScale = SimBench::kRealScale) {
    b = std::make_unique<SimBench>(std::move(cfg), sim::SimDevice::Time::Real, realScale);
    b->sel.family = device::kFamilyI2C;
    ASSERT_TRUE(b->connect().ok());
    b->report.log.clear();
    mark = b->wire().size();
  }
  device::Result<emulator::RunOutcome> click() { return emulator::bStartClick(b->session, b->sel, b->snif); }
  // Waits (in real time) until the capture holds n bytes.
  void waitForCapture(std::int32_t n) {
    for (int i = 0; i < 5000 && b->snif.snifLen.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(b->snif.snifLen.load(), n);
  }
  Bytes sent() {
    const auto all = b->wire();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
};

TEST_F(Sniffer, GoodRunEndsWithTheCaptureAndTheStopLines) {
  sim::Config cfg;
  cfg.sniffLines = {"S A0 W 00 P\r\n", "S A1 R 7F N P\r\n"};
  cfg.sniffLineMs = 50;
  cfg.sniffLineLimit = 4;
  connect(cfg);
  b->sel.model = 8;  // "24c256"
  click();
  EXPECT_THAT(sent(), ElementsAre(0x05, 0x03, 0x01, 0x00, 0x10, 0x00, 0x03 ^ 0x01 ^ 0x10,  // setup
                                  0x02, 0x06, 0x00, 0x06));                                // run
  EXPECT_THAT(b->report.log, ElementsAre("Sniffer Started.", "", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Running);
  EXPECT_TRUE(b->report.captureShown);
  EXPECT_TRUE(b->conn->readerRunning());
  waitForCapture(2 * 13 + 2 * 15);  // four lines
  const auto stopped = click();
  EXPECT_FALSE(b->conn->readerRunning());
  EXPECT_FALSE(b->report.captureShown);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->capturedBytes, 2 * 13 + 2 * 15 + 1);  // and the end byte
  EXPECT_THAT(b->report.log, ElementsAre("S A0 W 00 P", "S A1 R 7F N P", "S A0 W 00 P", "S A1 R 7F N P", "", "",
                                        "Stopping Sniffer...", "Sniffer Stopped.", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
  EXPECT_TRUE(b->report.failures.empty());
  EXPECT_EQ(b->report.gauge.progress(), 60);
  EXPECT_EQ(b->dev->timeoutsSet.back().readTotalConstant, 5000u);
  // The stop is a DTR pulse: lowered, then raised.
  const auto ev = b->dev->events();
  std::vector<bool> dtr;
  for (const auto& e : ev)
    if (e.kind == sim::WireEvent::Kind::Dtr) dtr.push_back(e.dtr);
  EXPECT_THAT(dtr, ElementsAre(true, false, true));
}

TEST_F(Sniffer, EarlyEndByteIsKeptAndOnlyTheLastByteIsDropped) {
  sim::Config cfg;
  cfg.sniffLines = {"AZB\n"};
  cfg.sniffLineMs = 40;
  cfg.sniffLineLimit = 2;
  connect(cfg);
  click();
  waitForCapture(8);
  EXPECT_EQ(b->snif.snifEndFlag.load(), 1);
  click();
  EXPECT_THAT(b->report.log, ElementsAre("AZB", "AZB", "", "", "Stopping Sniffer...", "Sniffer Stopped.", ""));
}

TEST_F(Sniffer, OnlyTheEndByteCapturedEmptiesTheText) {
  sim::Config cfg;
  cfg.sniffLines = {};
  connect(cfg);
  click();
  click();
  EXPECT_EQ(b->snif.snifLen.load(), 1);
  EXPECT_THAT(b->report.log, ElementsAre("", "", "Stopping Sniffer...", "Sniffer Stopped.", ""));
}

TEST_F(Sniffer, NoEndByteIsError10WithTheCaptureStoppedFirst) {
  sim::Config cfg;
  cfg.sniffNoEnd = true;
  cfg.sniffLines = {"S A0 W 00 P\r\n", "S A1 R 7F N P\r\n"};
  cfg.sniffLineMs = 20;
  cfg.sniffLineLimit = 2;
  connect(cfg);
  click();
  waitForCapture(28);
  click();
  EXPECT_FALSE(b->conn->readerRunning());
  EXPECT_EQ(b->report.gauge.progress(), 50);
  // The whole capture is shown as a good stop shows it: its closing CR LF ends the last line
  // and opens no empty one above the error.
  EXPECT_THAT(b->report.log,
              ElementsAre("S A0 W 00 P", "S A1 R 7F N P", "Error: 10", "Disconnected.", "", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
  EXPECT_FALSE(b->report.captureShown);
  EXPECT_FALSE(b->conn->isOpen());
}

TEST_F(Sniffer, NoReadyByteAfterTheEndIsError11WithTheGaugeAt60) {
  sim::Config cfg;
  cfg.sniffNoSync = true;
  cfg.sniffLines = {"x\n"};
  cfg.sniffLineLimit = 1;
  connect(cfg);
  click();
  waitForCapture(2);
  click();
  EXPECT_EQ(b->report.gauge.progress(), 60);
  EXPECT_EQ(b->report.gauge.maxValue(), 60);
  EXPECT_THAT(b->report.log, ElementsAre("x", "", "", "Stopping Sniffer...", "Error: 11", "Disconnected.", "", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
}

// A host that cannot pulse DTR (Wine on a pty): the device ends the capture by itself and the
// stop, clicked before that, waits for the end byte and then finishes as usual.
TEST_F(Sniffer, CaptureThatEndsByItselfStopsWithoutThePulse) {
  sim::Config cfg;
  cfg.sniffNoEnd = true;  // the pulse does not reach the device
  cfg.sniffEndAfterMs = 2000;
  cfg.sniffLines = {"S A0 W 00 P\r\n"};
  cfg.sniffLineMs = 500;
  // The ready byte must come after the capture thread stopped and within the wait for it: a
  // few hundred device milliseconds either side, which at the usual scale a loaded machine can
  // eat up.
  connect(cfg, 2);
  click();
  click();
  EXPECT_FALSE(b->conn->readerRunning());
  EXPECT_THAT(b->report.log, ElementsAre("S A0 W 00 P", "S A0 W 00 P", "S A0 W 00 P", "S A0 W 00 P", "", "",
                                        "Stopping Sniffer...", "Sniffer Stopped.", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
  EXPECT_TRUE(b->report.failures.empty());
}

TEST_F(Sniffer, RunAnswerOtherThanSyncIsError5AfterStarted) {
  sim::Config cfg;
  cfg.runAnswer = 'X';
  connect(cfg);
  b->sel.trace = true;
  click();
  EXPECT_EQ(sent().back(), 0x07);  // check byte of the run frame with level 1: 0x06 ^ 0x01
  EXPECT_THAT(b->report.log, ElementsAre("Sniffer Started.", "", "Error: 5", "Disconnected.", "", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Running);
  EXPECT_FALSE(b->report.captureShown);
  EXPECT_FALSE(b->conn->readerRunning());
}

TEST_F(Sniffer, SetupFailureIsErrorOneToThree) {
  for (const auto& [kind, err] : std::vector<std::pair<sim::ReplyFault, int>>{
           {sim::ReplyFault::Silent, 1}, {sim::ReplyFault::WrongLength, 2}, {sim::ReplyFault::Status, 3}}) {
    connect();
    b->fw().addFault({link::CMD_SETUP, 1, kind, 2});
    click();
    EXPECT_THAT(b->report.log, ElementsAre("Error: " + std::to_string(err), "Disconnected.", "", "")) << err;
    EXPECT_EQ(b->session.runState(), device::RunState::Running);
  }
}

TEST_F(Sniffer, AFullBufferStopsStoringButStillSeesTheEndByte) {
  sim::Config cfg;
  cfg.sniffLines = {std::string(1999, 'a') + "\n"};
  cfg.sniffLineMs = 1;
  cfg.sniffLineLimit = 100;  // 200,000 bytes: more than the buffer holds
  connect(cfg);
  click();
  waitForCapture(static_cast<std::int32_t>(emulator::kSnifBufSize - 1));
  b->dev->clock().sleepMs(100);
  click();
  EXPECT_EQ(b->snif.snifLen.load(), static_cast<std::int32_t>(emulator::kSnifBufSize - 1));
  ASSERT_GE(b->report.log.size(), 5u);
  EXPECT_THAT(Lines(b->report.log.end() - 4, b->report.log.end()),
              ElementsAre("", "Stopping Sniffer...", "Sniffer Stopped.", ""));
}

// The display tick, driven by hand on a filled capture.
struct Tick : ::testing::Test {
  void capture(const std::string& bytes) {
    for (char ch : bytes) {
      const auto len = b.snif.snifLen.load();
      b.snif.snifBuf[static_cast<std::size_t>(len) + 1] = static_cast<std::uint8_t>(ch);
      b.snif.snifLen = len + 1;
    }
  }
  void start() {
    b.snif.snifLen = 0;
    b.snif.snifShownLen = 1000;
    b.snif.snifShownWhole = false;
    b.report.log = {"Sniffer Started.", ""};
    b.report.setMaxValue(38);
  }
  void tick() { emulator::showCapture(b.session, b.snif); }
  SimBench b;
};

TEST_F(Tick, FirstTickWithNothingCapturedEmptiesTheLog) {
  start();
  tick();
  EXPECT_TRUE(b.report.log.empty());
  EXPECT_EQ(b.report.gauge.progress(), 0);
}

TEST_F(Tick, GaugeFollowsTheLastByte) {
  for (const auto& [last, gauge] : std::vector<std::pair<char, int>>{
           {'-', 0}, {'9', 12}, {'S', 38}, {'Z', 38}, {'\n', 0}, {'\r', 0}}) {
    start();
    capture(std::string("ab") + last);
    tick();
    EXPECT_EQ(b.report.gauge.progress(), gauge) << last;
  }
}

TEST_F(Tick, AppendingTicksShowWhatOneFullRedrawWould) {
  using namespace std::string_literals;
  const std::string all = "S A0 W 01\r\nS A1 R\x00\xFF P\r\nlast"s;
  std::vector<std::string> incremental;
  start();
  for (char ch : all) {
    capture(std::string(1, ch));
    tick();
  }
  incremental = b.report.log;
  start();
  capture(all);
  tick();
  EXPECT_EQ(incremental, b.report.log);
  EXPECT_THAT(b.report.log, ElementsAre("S A0 W 01", "S A1 R\\x00\\xFF P", "last"));
  const auto shown = b.snif.snifShownLen;
  tick();  // nothing new: nothing changes
  EXPECT_EQ(b.snif.snifShownLen, shown);
}

TEST(SniffText, ShowsControlBytesVisiblyAndLineEndsAsLineEnds) {
  bool cr = false;
  const std::uint8_t bytes[] = {'A', 0x00, '\t', 0x7F, 0x80, '\r', '\n', '\n', '\r', 'B'};
  EXPECT_EQ(emulator::sniffText(bytes, sizeof bytes, cr), "A\\x00\t\\x7F\\x80\n\n\nB");
}

}  // namespace
}  // namespace quillet::testing
