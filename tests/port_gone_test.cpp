// A device that goes away under each long operation, the simulated one pulled out or the
// other side of a real pseudo-terminal closed: the operation ends at once with the "Error: N"
// of the step that found no answer, says which port went away, and leaves the port closed.
// A port that is merely silent keeps its timeouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "device/catalogue.h"
#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "programmer/chip_transfer.h"
#include "tests/pty_device.h"
#include "tests/sim_fixture.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using device::ErrorCode;
using Clock = std::chrono::steady_clock;

enum class Op { RunWithTrace, RunWithoutTrace, Sniff, ChipRead, ChipWrite, Upload, Download };
enum class Way { SimulatorPulled, PtyClosed };

// Host bytes of Connect (three frames of three bytes) and of the frames before the transfer.
constexpr std::size_t kConnectBytes = 9;
constexpr std::size_t kSetupBytes = 7;

struct Case {
  const char* name;
  Op op;
  // Where the device goes (host bytes sent by then); none for a run, pulled while it runs.
  std::optional<std::size_t> after;
  ErrorCode step;  // the step's error, whose number the log shows
  const char* errorLine;
};

const Case kCases[] = {
    {"RunWithTrace", Op::RunWithTrace, std::nullopt, ErrorCode::StopNoAnswer, "Error: 10"},
    {"RunWithoutTrace", Op::RunWithoutTrace, std::nullopt, ErrorCode::StopNoAnswer, "Error: 10"},
    {"Sniff", Op::Sniff, std::nullopt, ErrorCode::CaptureNotEnded, "Error: 10"},
    // Right after the read request: the chip's bytes never come.
    {"ChipRead", Op::ChipRead, kConnectBytes + kSetupBytes + 9, ErrorCode::NoChipData, "Error: 3"},
    // Inside the second block.
    {"ChipWrite", Op::ChipWrite, kConnectBytes + kSetupBytes + 135 + 10, ErrorCode::ChipBlockNoReply, "Error: 3"},
    // Inside the third block.
    {"Upload", Op::Upload, kConnectBytes + 2 * 135 + 50, ErrorCode::UploadNoReply, "Error: 1"},
    {"Download", Op::Download, kConnectBytes + 2 * 6 + 3, ErrorCode::DownloadNoReply, "Error: 1"},
};

// One host (connection, session, log) against either device.
struct Host {
  Host(const Case& c, Way way) {
    sim::Config cfg;
    cfg.unplugAfterHostBytes = c.after;
    if (way == Way::SimulatorPulled) {
      dev = sim::SimDevice::create(cfg, sim::SimDevice::Time::Real, SimBench::kRealScale);
      port = kSimPath;
      conn = std::make_unique<link::Connection>(dev->opener(kSimPath), dev->clock());
    } else {
      pty = std::make_unique<PtyDevice>(cfg);
      port = pty->path();
      conn = std::make_unique<link::Connection>(link::systemPortOpener());
    }
    conn->setGoneNotice([this] { ++notices; });
    session = std::make_unique<device::Session>(*conn, report);
  }
  void pullOut() {
    if (dev) dev->unplug();
    else pty->close();
  }

  std::shared_ptr<sim::SimDevice> dev;
  std::unique_ptr<PtyDevice> pty;
  std::string port;
  RecordingReport report;
  std::unique_ptr<link::Connection> conn;
  std::unique_ptr<device::Session> session;
  emulator::SniffCapture snif;
  std::atomic<int> notices{0};
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return v;
}

// Runs the operation of c on h; its error.
std::optional<device::Error> runOperation(const Case& c, Host& h) {
  device::Session& s = *h.session;
  const bool programmer = c.op == Op::ChipRead || c.op == Op::ChipWrite;
  if (!device::bInfoClick(s, programmer ? device::ConnectAs::Programmer : device::ConnectAs::Spy, h.port, "4000000"))
    return device::Error(ErrorCode::NoPortNamed);  // never expected: fails the test below
  const device::Selection microwire{device::kFamilyMicrowire, 0, c.op == Op::RunWithTrace};
  const device::Selection i2c{device::kFamilyI2C, 1, 0};  // 24c02: two blocks
  const device::Save discard = [](std::span<const std::uint8_t>) -> device::Result<std::string> { return std::string(); };
  switch (c.op) {
    case Op::RunWithTrace:
    case Op::RunWithoutTrace:
    case Op::Sniff: {
      const device::Selection& sel = c.op == Op::Sniff ? i2c : microwire;
      if (!emulator::bStartClick(s, sel, h.snif)) return device::Error(ErrorCode::NoPortNamed);
      h.pullOut();
      // What the faces do while a run waits: a reader thread finds the port gone by itself;
      // without one the face looks.
      const auto until = Clock::now() + std::chrono::seconds(20);
      while (!(c.op == Op::RunWithoutTrace ? h.conn->lookForGone() : h.conn->gone()) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(h.conn->gone());
      return emulator::bStartClick(s, sel, h.snif).failure();
    }
    case Op::ChipRead: return programmer::bReadEEClick(s, i2c, discard).failure();
    case Op::ChipWrite: return programmer::bWriteEEClick(s, i2c, pattern(256)).failure();
    case Op::Upload: return emulator::bUploadClick(s, pattern(1024)).failure();
    case Op::Download: return emulator::bDownloadClick(s, discard).failure();
  }
  return std::nullopt;
}

class PortGone : public ::testing::TestWithParam<std::tuple<Case, Way>> {};

TEST_P(PortGone, EndsAtOnceWithTheStepsErrorNamingThePortAndClosesIt) {
  const auto& [c, way] = GetParam();
  Host h(c, way);
  const auto start = Clock::now();
  const auto err = runOperation(c, h);
  const auto took = Clock::now() - start;

  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code, ErrorCode::PortGone);
  EXPECT_EQ(err->step, c.step);
  EXPECT_EQ(device::describe(*err), "the device on " + link::portLabel(h.port) + " went away");
  EXPECT_EQ(h.notices.load(), 1);
  ASSERT_GE(h.report.log.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(h.report.log.end() - 4, h.report.log.end()),
              ElementsAre(c.errorLine, "Disconnected.", "", ""));
  ASSERT_EQ(h.report.failures.size(), 1u);
  EXPECT_EQ(h.report.failures.front().code, ErrorCode::PortGone);
  EXPECT_FALSE(h.conn->isOpen());
  // A silent device would hold each of these steps for 5 s at least (a stop for 25 s): the
  // gone one does not wait for it.
  EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Operations, PortGone,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Way::SimulatorPulled, Way::PtyClosed)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Way::SimulatorPulled ? "_SimulatorPulled" : "_PtyClosed");
                         });

// The other side: a device that only falls silent is not gone, and its step waits out the
// read timeouts as ever (the stop's five polls of 5 s).
TEST(PortSilent, KeepsItsTimeoutsAndItsOwnError) {
  sim::Config cfg;
  cfg.stopMode = sim::StopMode::Silent;
  SimBench b(cfg);
  ASSERT_TRUE(b.connect().ok());
  ASSERT_TRUE(emulator::bStartClick(b.session, b.sel, b.snif).ok());
  const std::int64_t before = b.now();
  const auto err = emulator::bStartClick(b.session, b.sel, b.snif).failure();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code, ErrorCode::StopNoAnswer);
  EXPECT_GE(b.now() - before, 5 * static_cast<std::int64_t>(link::kCommandReadMs));
  EXPECT_FALSE(b.conn->gone());
}

}  // namespace
}  // namespace quillet::testing
