// Connect and identify against the simulated device: the log, the result and the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "device/catalogue.h"
#include "link/protocol.h"
#include "tests/sim_fixture.h"

namespace quillet::testing {
namespace {

using device::ConnectAs;
using device::ErrorCode;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

using sim::CommandFault;
using sim::ReplyFault;
using sim::SimDevice;

// The wire of a complete identify: the version, serial and signature requests, three bytes each
// and sent in that order. The failure cases below expect only its first three or six bytes when a
// reply fails.
const Bytes kIdentify = {0x01, 0x81, 0x81, 0x01, 0x82, 0x82, 0x01, 0x84, 0x84};

// One row of the connect table. setup runs inside the simulated firmware before the connect. error
// left empty means a successful connect. wire is empty for failures that happen before any request
// is written.
struct ConnectCase {
  const char* name;
  ConnectAs as;
  std::function<void(sim::Config&, sim::Firmware&, SimDevice&)> setup;
  Lines log;
  std::optional<ErrorCode> error;  // none: connected
  Bytes wire;  // every byte the host sent
};

// An empty optional, so that successful rows read as "no error" in the table.
constexpr std::optional<ErrorCode> kConnected;

// Log of a full connect. The serial 305419896 is 0x12345678, the number the default simulated
// serial reply gives, as the first SerialNumber case shows.
const Lines kSuccess = {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896", "", ""};

class Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, LogsResultAndWire) {
  const ConnectCase& c = GetParam();
  SimBench b;
  // The lambda returns 0 only to give with() a result. The setup's own changes are what matter.
  b.dev->with([&](sim::Firmware& fw) { c.setup(fw.config(), fw, *b.dev); return 0; });
  const auto result = b.connect(c.as);
  EXPECT_THAT(b.report.log, ElementsAreArray(c.log));
  EXPECT_EQ(result.ok(), !c.error);
  if (c.error) {
    // The error returned is the one logged.
    EXPECT_EQ(result.error().code, *c.error);
    ASSERT_EQ(b.report.failures.size(), 1u);
    EXPECT_EQ(b.report.failures[0], result.error());
    // Every failing log ends with the "Error: N" line followed by one blank line, so the error
    // line is always second from last.
    EXPECT_EQ(c.log[c.log.size() - 2], "Error: " + std::to_string(result.error().logNumber()));
  } else {
    EXPECT_EQ(result->serial, 305419896u);
    EXPECT_TRUE(b.report.failures.empty());
  }
  EXPECT_THAT(b.wire(), ElementsAreArray(c.wire));
  // The port stays open only after a successful connect, so every failure path must leave it
  // closed.
  EXPECT_EQ(b.conn->isOpen(), !c.error);
}

// Setup that leaves the device, firmware and config as they are.
auto none = [](sim::Config&, sim::Firmware&, SimDevice&) {};

// Both port failures log error 100 with an empty wire. "EEE 2.0" counts as a wrong device because
// the tag match is case-sensitive. A lite version fails as Spy but connects as Programmer. Each
// failing reply cuts the wire off after the request that failed.
INSTANTIATE_TEST_SUITE_P(
    Table, Connect,
    ::testing::Values(
        ConnectCase{"SpySuccess", ConnectAs::Spy, none, kSuccess, kConnected, kIdentify},
        ConnectCase{"ProgrammerSuccess", ConnectAs::Programmer, none, kSuccess, kConnected, kIdentify},
        ConnectCase{"PortCannotBeOpened", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware&, SimDevice& d) { d.refuseOpen = true; },
                    {"Connecting...", "Error: 100", ""}, ErrorCode::PortNotOpened, {}},
        ConnectCase{"PortRefusesSettings", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware&, SimDevice& d) { d.refuseConfigure = true; },
                    {"Connecting...", "Error: 100", ""}, ErrorCode::PortNotOpened, {}},
        ConnectCase{"NoReadyByte", ConnectAs::Spy, [](sim::Config& c, sim::Firmware&, SimDevice&) { c.sendReady = false; },
                    {"Connecting...", "Error: 1", ""}, ErrorCode::NoReadyByte, {}},
        ConnectCase{"NoVersionReply", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware& f, SimDevice&) { f.addFault({link::CMD_VERSION, 1, ReplyFault::Silent}); },
                    {"Connecting...", "Error: 2", ""}, ErrorCode::NoVersionReply, {0x01, 0x81, 0x81}},
        ConnectCase{"BrokenVersionReply", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware& f, SimDevice&) { f.addFault({link::CMD_VERSION, 1, ReplyFault::BadCheck}); },
                    {"Connecting...", "Error: 2", ""}, ErrorCode::NoVersionReply, {0x01, 0x81, 0x81}},
        ConnectCase{"WrongDevice", ConnectAs::Programmer, [](sim::Config& c, sim::Firmware&, SimDevice&) { c.version = "EEE 2.0"; },
                    {"Connecting...", "Connected.", "", "SW Version: EEE 2.0", "Wrong device detected!", "Error: 5", ""},
                    ErrorCode::WrongDevice, {0x01, 0x81, 0x81}},
        ConnectCase{"LiteOnSpy", ConnectAs::Spy, [](sim::Config& c, sim::Firmware&, SimDevice&) { c.version = "eep 1.0"; },
                    {"Connecting...", "Connected.", "", "SW Version: eep 1.0",
                     "Lite version detected. Option not supported!", "Error: 5", ""},
                    ErrorCode::LiteVersion, {0x01, 0x81, 0x81}},
        ConnectCase{"LiteOnProgrammer", ConnectAs::Programmer,
                    [](sim::Config& c, sim::Firmware&, SimDevice&) { c.version = "eep 1.0"; },
                    {"Connecting...", "Connected.", "", "SW Version: eep 1.0", "Device Serial Number: 305419896", "", ""},
                    kConnected, kIdentify},
        ConnectCase{"NoSerialReply", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware& f, SimDevice&) { f.addFault({link::CMD_SERIAL, 1, ReplyFault::Short}); },
                    {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Error: 3", ""}, ErrorCode::NoSerialReply,
                    {0x01, 0x81, 0x81, 0x01, 0x82, 0x82}},
        ConnectCase{"NoSignatureReply", ConnectAs::Spy,
                    [](sim::Config&, sim::Firmware& f, SimDevice&) { f.addFault({link::CMD_SIGNATURE, 1, ReplyFault::Silent}); },
                    {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896",
                     "Error: 4", ""},
                    ErrorCode::NoSignatureReply, kIdentify}),
    [](const auto& info) { return info.param.name; });

// For each version string, the signature bytes 1E 95 87 pack into 0x1E9587. The same value must
// appear in the returned info and in the session's device record.
TEST(Connect, TellsWhatTheDeviceIs) {
  for (const auto& [version, kind] : std::vector<std::pair<std::string, device::DeviceKind>>{
           {"eee 2.0", device::DeviceKind::Full}, {"eep 1.0", device::DeviceKind::Lite}}) {
    sim::Config cfg;
    cfg.version = version;
    cfg.signature = {0x1E, 0x95, 0x87};
    SimBench b(cfg);
    const auto info = b.connect(ConnectAs::Programmer);
    ASSERT_TRUE(info.ok()) << version;
    EXPECT_EQ(info->version, version);
    EXPECT_EQ(info->kind, kind);
    EXPECT_EQ(info->serial, 305419896u);
    EXPECT_EQ(info->signature, 0x1E9587u);
    EXPECT_EQ(b.session.device().signature, 0x1E9587u);
  }
}

// The error carries the connection's own open-failure text, not just the code.
TEST(Connect, APortThatDoesNotOpenCarriesTheSystemsReason) {
  SimBench b;
  b.dev->refuseOpen = true;
  const auto result = b.connect();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ErrorCode::PortNotOpened);
  EXPECT_FALSE(result.error().reason.empty());
  EXPECT_EQ(result.error().reason, b.conn->openFailure().text);
}

// An empty port name is rejected before anything is logged and before any open is attempted.
TEST(Connect, EmptyPortNameDoesNothingAtAll) {
  SimBench b;
  const auto result = device::bInfoClick(b.session, ConnectAs::Spy, "", "4000000");
  EXPECT_EQ(result.error().code, ErrorCode::NoPortNamed);
  EXPECT_TRUE(b.report.log.empty());
  EXPECT_EQ(b.dev->opens, 0);
}

// An unparseable speed has its own code, BadSpeed. It still logs the same "Error: 100" as a port
// failure, and the port is never opened.
TEST(Connect, ASpeedThatIsNotANumberIsItsOwnCauseOfError100) {
  SimBench b;
  const auto result = device::bInfoClick(b.session, ConnectAs::Spy, kSimPath, "fast");
  EXPECT_EQ(result.error().code, ErrorCode::BadSpeed);
  EXPECT_THAT(b.report.log, ElementsAre("Connecting...", "Error: 100", ""));
  EXPECT_EQ(b.dev->opens, 0);
}

// Raising DTR must be the first thing the device sees. The 5000 ms total read timeout is the one
// that bounds the version read in the silent-device test.
TEST(Connect, OpensAtTheChosenBaudAndRaisesDtr) {
  SimBench b;
  device::bInfoClick(b.session, ConnectAs::Spy, kSimPath, "921600");
  ASSERT_FALSE(b.dev->lineSettings.empty());
  const auto& line = b.dev->lineSettings[0];
  EXPECT_EQ(line.baud, 921600u);
  EXPECT_EQ(line.byteSize, 8);
  EXPECT_EQ(line.parity, 0);
  EXPECT_EQ(line.stopBits, 0);
  EXPECT_EQ(b.dev->events().front().kind, sim::WireEvent::Kind::Dtr);
  EXPECT_TRUE(b.dev->events().front().dtr);
  EXPECT_EQ(b.dev->timeoutsSet.back().readTotalConstant, 5000u);
}

// The 400 ms wait before the first try, plus 60 tries of 50 ms each, gives 3400 ms. The gauge
// counts one step per try, so it ends at 60 of 60.
TEST(Connect, NoDeviceFailsAfterSixtyTriesWithTheGaugeFull) {
  sim::Config cfg;
  cfg.sendReady = false;
  SimBench b(cfg);
  b.connect();
  EXPECT_EQ(b.now(), 400 + 60 * 50);
  EXPECT_EQ(b.report.gauge.progress(), 60);
  EXPECT_EQ(b.report.gauge.maxValue(), 60);
}

// 400 + 56*50 + 5 = 3205 ms, which is 5 ms into the 57th 50 ms window (3200–3250). The three junk
// bytes are consumed one per try, in tries 57 to 59, so the ready byte arrives on the last allowed
// try.
TEST(Connect, ReadyByteAfterJunkAndOnTheLastTry) {
  sim::Config cfg;
  cfg.beforeReady = {0x00, 0x13, 0x37};
  cfg.readyDelayMs = 400 + 56 * 50 + 5;  // junk takes tries 57 to 59, the ready byte the 60th
  SimBench b(cfg);
  EXPECT_TRUE(b.connect().ok());
}

// The version fault makes only the first version reply silent, so the whole 5000 ms read timeout
// runs out.
TEST(Connect, DeviceSilentAfterReadyByteFailsWithError2AfterFiveSeconds) {
  SimBench b;
  b.fw().addFault({link::CMD_VERSION, 1, ReplyFault::Silent});
  b.connect();
  // 400 ms, ready byte at 100 ms (first try), drain 200 + 50, then one 5000 ms read.
  EXPECT_EQ(b.now(), 400 + 250 + 5000);
}

// reply holds the serial bytes as the device sends them. line is the decimal text the log must
// show.
struct SerialCase {
  Bytes reply;
  std::string line;
};

class SerialNumber : public ::testing::TestWithParam<SerialCase> {};

// Only the first four bytes count, least significant first. For example, 01 02 03 04 05 gives
// 0x04030201 = 67305985, and 200 bytes of 0x11 give 0x11111111 = 286331153. An empty reply gives 0
// and still logs a serial line.
TEST_P(SerialNumber, IsShownLeastSignificantByteFirst) {
  sim::Config cfg;
  cfg.serial = GetParam().reply;
  SimBench b(cfg);
  b.connect();
  // The serial line is index 4, after "Connecting...", "Connected.", a blank line and the version
  // line.
  ASSERT_GE(b.report.log.size(), 5u);
  EXPECT_EQ(b.report.log[4], "Device Serial Number: " + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Replies, SerialNumber,
                         ::testing::Values(SerialCase{{0x78, 0x56, 0x34, 0x12}, "305419896"},
                                           SerialCase{{0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
                                           SerialCase{{0x01, 0x02, 0x03, 0x04, 0x05}, "67305985"},
                                           SerialCase{{}, "0"},
                                           SerialCase{Bytes(200, 0x11), "286331153"}));

// 1E 95 87 42 gives 0x1E9587 = 2004359. The fourth byte is ignored.
TEST(Connect, SignatureIsTheFirstThreeBytesMostSignificantFirst) {
  sim::Config cfg;
  cfg.signature = {0x1E, 0x95, 0x87, 0x42};
  SimBench b(cfg);
  EXPECT_EQ(b.connect()->signature, 2004359u);
}

// The tag may come after other text but must be followed directly by a blank. Case matters, so
// "EEE 2.0" is refused.
TEST(Connect, VersionTagsMustBeFollowedByABlank) {
  for (const auto& [version, ok] : std::vector<std::pair<std::string, bool>>{
           {"eee 2.0", true}, {"Tessaly eee 2.0", true}, {"eee2.0", false}, {"EEE 2.0", false}}) {
    sim::Config cfg;
    cfg.version = version;
    SimBench b(cfg);
    EXPECT_EQ(b.connect(ConnectAs::Programmer).ok(), ok) << version;
  }
}

// A second disconnect with no port open still logs "Disconnected." and a blank line. The close
// count stays at 1, so the port is not closed twice.
TEST(Disconnect, ClosesAndLogsEvenWithNoPortOpen) {
  SimBench b;
  b.connect();
  b.session.disconnect();
  EXPECT_FALSE(b.conn->isOpen());
  EXPECT_THAT(Lines(b.report.log.end() - 2, b.report.log.end()), ElementsAre("Disconnected.", ""));
  b.report.log.clear();
  b.session.disconnect();
  EXPECT_THAT(b.report.log, ElementsAre("Disconnected.", ""));
  EXPECT_EQ(b.dev->closes, 1);
}

}  // namespace
}  // namespace quillet::testing
