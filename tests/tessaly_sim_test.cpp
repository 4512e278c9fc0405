// The real tessaly-sim program driven through the real termios port, as Quillet uses it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "device/catalogue.h"
#include "device/session.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "tests/recording_report.h"
#include "tests/sim_process.h"

namespace quillet::testing {
namespace {

using device::ConnectAs;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// The log lines a connect that succeeds writes to the panel, in order. Both buttons expect the
// same lines.
const Lines kSuccess = {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896", "", ""};

class TessalySim : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // every SimProcess, Connection and port that a test creates as a local.
  TempRuntimeDir runtime;
};

TEST_F(TessalySim, IsListedAfterTheSystemPortsWhileItRuns) {
  // The ports listed before the simulator starts. While it runs, the list must be exactly these
  // plus the announced name at the end, and after it ends, exactly these again.
  const std::vector<std::string> system = link::listPorts();
  std::string announced;
  {
    SimProcess sim;
    announced = sim.announced();
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(std::filesystem::path(announced).parent_path(), link::announceDir());
    std::vector<std::string> expected = system;
    expected.push_back(announced);
    EXPECT_EQ(link::listPorts(), expected);
    EXPECT_EQ(sim.stop(), 0);
  }
  EXPECT_EQ(link::listPorts(), system);
  // symlink_status does not follow a link, so a dangling announce entry would still count as
  // existing. The check therefore proves the entry itself was removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(announced)));
}

TEST_F(TessalySim, ConnectsWithBothButtonsOneAfterTheOther) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  // One Connection serves both buttons. closecom ends each pass, so the second connect opens the
  // port again on the same object.
  link::Connection conn(link::systemPortOpener());
  // The second connect also shows that closing and opening again count as DTR low and high.
  for (const ConnectAs as : {ConnectAs::Spy, ConnectAs::Programmer}) {
    RecordingReport panel;
    // A fresh panel and session for each button, so each log is compared against kSuccess on its
    // own.
    device::Session session(conn, panel);
    const auto info = device::bInfoClick(session, as, sim.announced(), "921600");
    EXPECT_THAT(panel.log, ElementsAreArray(kSuccess));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->signature, link::SIGNATURE_2K);
    conn.closecom();
  }
}

TEST_F(TessalySim, LiteDeviceRefusesConnectSpy) {
  SimProcess sim({"--lite"});
  ASSERT_FALSE(sim.announced().empty());
  link::Connection conn(link::systemPortOpener());
  RecordingReport panel;
  device::Session session(conn, panel);
  const auto info = device::bInfoClick(session, ConnectAs::Spy, sim.announced(), "4000000");
  EXPECT_THAT(panel.log, ElementsAreArray(Lines{"Connecting...", "Connected.", "", "SW Version: eep 1.0",
                                                "Lite version detected. Option not supported!", "Error: 5", ""}));
  EXPECT_EQ(info.error().code, device::ErrorCode::LiteVersion);
  // A refused connect leaves the connection closed, not half open.
  EXPECT_FALSE(conn.isOpen());
}

// What the device sends within `ms`, read in one go.
Bytes readFor(link::Port& port, std::uint32_t ms) {
  // Only the third field carries `ms`. The count that read returns trims `b`, so an empty vector
  // means nothing arrived in time.
  port.setTimeouts(link::Timeouts{0, 0, ms, 100, 1000});
  // 64 bytes caps what a single call can return.
  Bytes b(64);
  b.resize(port.read(b.data(), b.size()));
  return b;
}

TEST_F(TessalySim, DtrPulseRestartsTheDeviceAndANewOpenStartsClean) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  const auto open = link::systemPortOpener();
  const std::string path = link::devicePathFor(sim.announced());
  {
    auto port = open(path);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->configure(link::LineSettings{921600, 0, 8, 0}));
    EXPECT_EQ(readFor(*port, 300), Bytes{link::SYNC_BYTE});  // opening raised DTR
    port->setDtr(false);
    // DTR stays low for 30 ms before rising again, which counts as a pulse.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    port->setDtr(true);
    EXPECT_EQ(readFor(*port, 300), Bytes{link::SYNC_BYTE});  // the pulse restarted it
    // No payload, so the length byte is 1. The check byte equals the code here.
    const Bytes version = {0x01, link::CMD_VERSION, link::CMD_VERSION};
    ASSERT_EQ(port->write(version.data(), version.size()), version.size());
    // The wait gives the device time to start its reply before DTR drops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port->setDtr(false);  // closes with its reply unread and its output stopped
  }
  auto port = open(path);
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->configure(link::LineSettings{921600, 0, 8, 0}));
  // After reopening, only a fresh sync byte may arrive. Any byte of the earlier, unread version
  // reply would make this fail.
  EXPECT_EQ(readFor(*port, 300), Bytes{link::SYNC_BYTE});
  const Bytes version = {0x01, link::CMD_VERSION, link::CMD_VERSION};
  EXPECT_EQ(port->write(version.data(), version.size()), version.size());
  // A length byte 7, then the seven characters of the version that kSuccess shows, then one more
  // byte.
  EXPECT_EQ(readFor(*port, 300), (Bytes{7, 'e', 'e', 'e', ' ', '2', '.', '0', 'i'}));
}

}  // namespace
}  // namespace quillet::testing
