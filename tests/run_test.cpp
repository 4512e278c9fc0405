// Start Emulator / Stop Emulator: the setup and run commands, the stop handshake, the trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <thread>

#include "emulator/run.h"
#include "link/protocol.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

struct Run : ::testing::Test {
  void connect(sim::Config cfg = {}, sim::SimDevice::Time time = sim::SimDevice::Time::Virtual) {
    b = std::make_unique<SimBench>(std::move(cfg), time);
    ASSERT_TRUE(b->connect().ok());
    b->report.log.clear();
    mark = b->wire().size();
  }
  Bytes sent() {
    const auto all = b->wire();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
  // The same call starts a stopped emulator and stops a running one, which is why the stop tests
  // click twice.
  device::Result<emulator::RunOutcome> click() { return emulator::bStartClick(b->session, b->sel, b->snif); }
  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
};

TEST_F(Run, StartWithDebugOffSendsSetupAndRunAndStartsNoTrace) {
  connect();
  b->sel.model = 5;  // "93c66 16bit"
  const auto started = click();
  // Each frame starts with the count of command and payload bytes and ends with their XOR: setup
  // 0x03 0x00 0x08 0x10 0x00 gives 0x03^0x08^0x10 = 0x1B, and run 0x06 0x00 gives 0x06.
  EXPECT_THAT(sent(), ElementsAre(0x05, 0x03, 0x00, 0x08, 0x10, 0x00, 0x03 ^ 0x08 ^ 0x10,  // setup
                                  0x02, 0x06, 0x00, 0x06));                                // run, level 0
  EXPECT_THAT(b->report.log, ElementsAre("Emulator Started.", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Running);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started->state, device::RunState::Running);
  // With debug off no reader thread is started.
  EXPECT_FALSE(b->conn->readerRunning());
}

struct StartFault {
  const char* name;
  std::function<void(sim::Firmware&)> setup;
  int error;
  device::ErrorCode code;
};

class RunStartFault : public Run, public ::testing::WithParamInterface<StartFault> {};

// Every start fault logs its error number and a disconnect, closes the port and clears the capture
// flag, while the run state stays Running.
TEST_P(RunStartFault, ErrorTailLeavesStopCaption) {
  connect();
  // The fault is installed after the connect, so only the start's own requests meet it.
  GetParam().setup(b->fw());
  b->report.captureShown = true;
  const auto result = click();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, GetParam().code);
  EXPECT_THAT(b->report.log, ElementsAre("Error: " + std::to_string(GetParam().error), "Disconnected.", "", ""));
  EXPECT_EQ(b->session.runState(), device::RunState::Running);
  EXPECT_FALSE(b->report.captureShown);
  EXPECT_FALSE(b->conn->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunStartFault,
    ::testing::Values(
        StartFault{"SetupSilent", [](sim::Firmware& f) { f.addFault({link::CMD_SETUP, 1, sim::ReplyFault::Silent}); }, 1,
                   device::ErrorCode::SetupNoReply},
        StartFault{"SetupTwoBytes", [](sim::Firmware& f) { f.addFault({link::CMD_SETUP, 1, sim::ReplyFault::WrongLength, 2}); }, 2,
                   device::ErrorCode::SetupWrongLength},
        StartFault{"SetupRefused", [](sim::Firmware& f) { f.addFault({link::CMD_SETUP, 1, sim::ReplyFault::Status}); }, 3,
                   device::ErrorCode::SetupRefused},
        StartFault{"RunSilent", [](sim::Firmware& f) { f.config().runSilent = true; }, 4, device::ErrorCode::RunNoAnswer},
        StartFault{"RunAnswerNotSync", [](sim::Firmware& f) { f.config().runAnswer = 'X'; }, 5, device::ErrorCode::RunWrongAnswer}),
    [](const auto& info) { return info.param.name; });

// polls counts the poll bytes the firmware receives during the stop.
struct StopCase {
  const char* name;
  sim::StopMode mode;
  int polls;
  Lines log;
  std::optional<device::ErrorCode> error;  // none: stopped
};

class RunStop : public Run, public ::testing::WithParamInterface<StopCase> {};

// The first click starts the emulator, then the log is cleared so only the stop's lines are
// compared.
TEST_P(RunStop, PollsAndEnds) {
  sim::Config cfg;
  cfg.stopMode = GetParam().mode;
  connect(cfg);
  click();
  b->report.log.clear();
  const auto t0 = b->now();
  const auto result = click();
  EXPECT_EQ(b->fw().pollsReceived(), GetParam().polls);
  EXPECT_THAT(b->report.log, ElementsAreArray(GetParam().log));
  // The Start button starts next, also after the stop failed.
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
  // A successful stop yields no failure, a failed one the case's error code.
  EXPECT_EQ(result.failure(), GetParam().error ? std::optional<device::Error>(*GetParam().error) : std::nullopt);
  if (result) {
    EXPECT_EQ(result->state, device::RunState::Stopped);
  }
  // Five polls each waiting the 5000 ms read constant make at least 5 * 5000 = 25000 ms of virtual
  // time.
  if (GetParam().mode == sim::StopMode::Silent) {
    EXPECT_GE(b->now() - t0, 25000);
  }
}

const Lines kStopped = {"Stopping Emulator...", "Emulator Stopped.", ""};

// Devices that answer zero or busy forever still end as stopped after five polls; only a silent
// device fails, with error 10.
INSTANTIATE_TEST_SUITE_P(
    Modes, RunStop,
    ::testing::Values(
        StopCase{"SyncAtOnce", sim::StopMode::SyncAtOnce, 1, kStopped, std::nullopt},
        StopCase{"BusyThenSync", sim::StopMode::BusyThenSync, 2, kStopped, std::nullopt},
        StopCase{"ZeroForever", sim::StopMode::ZeroForever, 5, kStopped, std::nullopt},
        StopCase{"BusyForever", sim::StopMode::BusyForever, 5, kStopped, std::nullopt},
        StopCase{"Silent", sim::StopMode::Silent, 5,
                 {"Stopping Emulator...", "Error: 10", "Disconnected.", "", ""}, device::ErrorCode::StopNoAnswer}),
    [](const auto& info) { return info.param.name; });

// mark is taken again after the start, so sent() shows only the stop's poll bytes.
TEST_F(Run, StopPollsAreSingleBytesAndTheGaugeCountsThem) {
  sim::Config cfg;
  cfg.stopMode = sim::StopMode::BusyThenSync;
  connect(cfg);
  click();
  mark = b->wire().size();
  b->report.progressSeen.clear();
  click();
  EXPECT_THAT(sent(), ElementsAre(0xFF, 0xFF));
  // The gauge reports 0 and each poll, then jumps to 5, the poll limit, once the device answers
  // sync.
  EXPECT_THAT(b->report.progressSeen, ElementsAre(0, 1, 2, 5));
  EXPECT_EQ(b->dev->timeoutsSet.back().readTotalConstant, 5000u);
}

// The second byte's top two bits give the field before the colon and its low six bits go above the
// first byte: 0x83 gives 2 and 0x03, so "02:031A".
TEST(TraceLine, Format) {
  EXPECT_EQ(emulator::traceLine(0x1A, 0x83), "02:031A");
  EXPECT_EQ(emulator::traceLine(0x00, 0x00), "00:0000");
  EXPECT_EQ(emulator::traceLine(0xFF, 0xFF), "03:3FFF");
  EXPECT_EQ(emulator::traceLine(0x05, 0x40), "01:0005");
}

// The trace thread reads in real time.
TEST_F(Run, DebugOnTracesEveryAccessInOrder) {
  sim::Config cfg;
  cfg.target = {{2, 0x31A, std::nullopt}, {0, 0x000, std::nullopt}, {3, 0x3FFF, std::nullopt}, {1, 0x005, 0x77}};
  // Real time, because the reader thread reads on the wall clock.
  connect(cfg, sim::SimDevice::Time::Real);
  b->sel.trace = true;
  click();
  EXPECT_TRUE(b->conn->readerRunning());
  // With trace on, each read waits only 10 ms in total, so the reader loops quickly.
  EXPECT_EQ(b->dev->timeoutsSet.back().readTotalConstant, 10u);
  // Give the device its time to trace, then a lone byte followed by silence, then one more word.
  b->dev->clock().sleepMs(60);
  b->dev->with([&](sim::Firmware& f) {
    const auto now = b->dev->clock().nowMs();
    // The gap after the lone byte is wide, so that even a reader thread the system keeps
    // waiting has read the lone byte and its silence before the next word comes.
    f.sendRaw({0x42}, now);
    // 0x1A then 0x83 make the fifth word, "02:031A"; the lone 0x42 gives no trace line, since the
    // expected trace has only five.
    f.sendRaw({0x1A}, now + 2000);
    f.sendRaw({0x83}, now + 2002);
    return 0;
  });
  // notify wakes the simulated device so it sends the queued bytes.
  b->dev->notify();
  b->dev->clock().sleepMs(2200);
  const auto stopped = click();
  EXPECT_FALSE(b->conn->readerRunning());
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->traceWords, 5u);
  // The trace thread starts before "Emulator Started." is logged, so its first lines may come
  // before that line: the trace is checked in its own order, and it all comes before the stop.
  const auto log = b->report.logCopy();
  Lines trace, others;
  // A trace line is told apart by its shape: seven characters with a colon at index 2.
  for (const auto& line : log) (line.size() == 7 && line[2] == ':' ? trace : others).push_back(line);
  EXPECT_THAT(trace, ElementsAre("02:031A", "00:0000", "03:3FFF", "01:0005", "02:031A"));
  EXPECT_THAT(others, ElementsAre("Emulator Started.", "", "Stopping Emulator...", "Emulator Stopped.", ""));
  const auto stopping = std::find(log.begin(), log.end(), "Stopping Emulator...");
  // No trace word may be logged after the stop has begun.
  EXPECT_EQ(std::find(stopping, log.end(), "02:031A"), log.end());
  // The setup frame takes 7 bytes and the run frame's count and command 2 more, so index 9 past
  // mark is the run payload.
  EXPECT_EQ(b->fw().hostBytes()[mark + 9], 0x01);  // the run payload: debug level 1
}

}  // namespace
}  // namespace quillet::testing
