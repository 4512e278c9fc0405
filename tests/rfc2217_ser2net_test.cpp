// A Tessaly on the network: the real tessaly-sim behind a real ser2net speaking RFC 2217 on
// the loopback address, driven through an rfc2217:// port name like a local port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "tests/recording_report.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using device::Button;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

const Lines kConnected = {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896", "", ""};
const Lines kTrace = {"02:0000", "02:0001", "01:0010", "01:0011", "02:0010", "03:03FF"};

// An image where every third byte is 0xFF, the byte Telnet has to double.
Bytes ffRich(std::size_t n, unsigned seed) {
  Bytes b = pattern(n, seed);
  for (std::size_t i = 0; i < n; i += 3) b[i] = 0xFF;
  return b;
}

// Every byte the host wrote, from the wire log tessaly-sim writes on exit ("W <hex bytes>"
// lines beside "DTR n" and "PURGE").
Bytes wireBytes(const std::string& path) {
  std::ifstream f(path);
  Bytes out;
  for (std::string line; std::getline(f, line);) {
    if (!line.starts_with("W")) continue;
    std::istringstream in(line.substr(1));
    for (std::string hex; in >> hex;) out.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
  }
  return out;
}

struct Outcome {
  Lines log;
  Bytes downloaded;
  Bytes chipRead;
};

class Rfc2217 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ser2netPath()) GTEST_SKIP() << kNoSer2net;
  }

  // Starts a tessaly-sim that records the wire, and a ser2net in front of it.
  void serve(const std::string& wireFile) {
    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--wire-log", wireFile});
    ASSERT_FALSE(sim->announced().empty());
    ser2net = std::make_unique<Ser2net>(sim->announced(), dir.path());
    ASSERT_TRUE(ser2net->ok()) << "ser2net did not come up: " << readText(dir.file("ser2net.log"));
  }

  static std::string readText(const std::string& path) {
    const Bytes b = readFile(path);
    return {b.begin(), b.end()};
  }

  // Connect SPY, upload, download; then Connect Programmer and a 24c1024 chip written and
  // read back. Everything the user would see, and the files.
  Outcome transfers(const std::string& port) {
    Outcome out;
    link::Connection conn(link::systemPortOpener());
    RecordingReport panel;
    device::Session s(conn, panel);
    device::bInfoClick(s, Button::bInfo, port, "921600", device::kFamilyMicrowire);
    writeFile(dir.file("image.bin"), ffRich(2048, 1));
    emulator::uploadPrologue(s);
    emulator::bUploadClick(s, dir.file("image.bin"));
    emulator::downloadPrologue(s);
    emulator::bDownloadClick(s, dir.file("download.bin"));
    s.bDisconnectClick();
    out.log = panel.log;  // the next Connect clears it

    const device::Selection chip{device::kFamilyI2C, 10, 0};  // 24c1024
    device::bInfoClick(s, Button::bInfoProg, port, "921600", chip.family);
    writeFile(dir.file("chip-in.bin"), ffRich(131072, 2));
    programmer::bWriteEEClick(s, chip, dir.file("chip-in.bin"));
    programmer::bReadEEClick(s, chip, dir.file("chip-out.bin"));
    s.bDisconnectClick();
    out.log.insert(out.log.end(), panel.log.begin(), panel.log.end());
    out.downloaded = readFile(dir.file("download.bin"));
    out.chipRead = readFile(dir.file("chip-out.bin"));
    return out;
  }

  TempRuntimeDir runtime;
  TempDir dir;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<Ser2net> ser2net;
};

TEST_F(Rfc2217, EveryOperationMatchesALocalRunByteForByte) {
  Outcome local;
  {
    SimProcess localSim({"--wire-log", dir.file("local-wire.log")});
    ASSERT_FALSE(localSim.announced().empty());
    local = transfers(localSim.announced());
    ASSERT_EQ(localSim.stop(), 0);
  }
  serve(dir.file("remote-wire.log"));
  const Outcome remote = transfers(ser2net->portName());
  ser2net->stop();
  ASSERT_EQ(sim->stop(), 0);

  // What the user sees.
  Lines want = kConnected;
  for (const Lines& part :
       {Lines{"Upload BIN file to emulator...", "Uploaded.", "", "Download BIN file from emulator...", "Downloaded.", "", "Disconnected.", ""},
        kConnected,
        Lines{"Writing file:" + dir.file("chip-in.bin"), "Writed.", "", "Reading...",
              "Saved to file:" + dir.file("chip-out.bin"), "", "Disconnected.", ""}})
    want.insert(want.end(), part.begin(), part.end());
  EXPECT_THAT(remote.log, ElementsAreArray(want));
  EXPECT_EQ(remote.log, local.log);

  EXPECT_TRUE(remote.downloaded == ffRich(2048, 1));
  EXPECT_TRUE(remote.chipRead == ffRich(131072, 2));

  // What reached the device, 0xFF bytes and all.
  const Bytes localWire = wireBytes(dir.file("local-wire.log"));
  const Bytes remoteWire = wireBytes(dir.file("remote-wire.log"));
  EXPECT_GT(std::count(remoteWire.begin(), remoteWire.end(), 0xFF), 40000);
  EXPECT_EQ(remoteWire.size(), localWire.size());
  EXPECT_TRUE(remoteWire == localWire) << "the device saw other bytes through ser2net";
}

// The request frame [n+1][code][payload][check] as the device receives it.
Bytes frame(std::uint8_t code, const Bytes& payload) {
  Bytes f = {static_cast<std::uint8_t>(payload.size() + 1), code};
  f.insert(f.end(), payload.begin(), payload.end());
  std::uint8_t check = code;
  for (const std::uint8_t b : payload) check ^= b;
  f.push_back(check);
  return f;
}

TEST_F(Rfc2217, ConnectsAtFourMegabaudAndTracesAnEmulationRun) {
  serve(dir.file("wire.log"));
  link::Connection conn(link::systemPortOpener());
  RecordingReport panel;
  device::Session s(conn, panel);
  const device::Selection sel{device::kFamilyMicrowire, 8, 1};  // 93c86 8bit, debug on
  emulator::SniffCapture snif;
  device::bInfoClick(s, Button::bInfo, ser2net->portName(), "4000000", sel.family);
  ASSERT_THAT(panel.log, ElementsAreArray(kConnected));
  emulator::bStartClick(s, sel, snif);
  // The trace comes in real time: wait for its last word (bounded, never a pass condition).
  for (int i = 0; i < 500 && panel.logCopy().back() != kTrace.back(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  emulator::bStartClick(s, sel, snif);
  s.bDisconnectClick();
  Lines want = {"Emulator Started.", ""};
  want.insert(want.end(), kTrace.begin(), kTrace.end());
  want.insert(want.end(), {"Stopping Emulator...", "Emulator Stopped.", "", "Disconnected.", ""});
  EXPECT_THAT(panel.log, ElementsAreArray(want));

  // After the connect's three requests: setup, run with debug on, one poll byte.
  ser2net->stop();
  ASSERT_EQ(sim->stop(), 0);
  const auto setup = device::setupPayload(device::kFamilyMicrowire, 8, device::kModeRun);
  Bytes tail = frame(link::CMD_SETUP, Bytes(setup.begin(), setup.end()));
  for (const Bytes& part : {frame(link::CMD_RUN, {1}), Bytes{link::POLL_BYTE}}) tail.insert(tail.end(), part.begin(), part.end());
  const Bytes wire = wireBytes(dir.file("wire.log"));
  ASSERT_EQ(wire.size(), 9 + tail.size());
  EXPECT_EQ(Bytes(wire.begin() + 9, wire.end()), tail);
}

TEST_F(Rfc2217, PortsThatCannotServeFailAsAPortThatCannotBeOpened) {
  serve(dir.file("wire.log"));
  const struct {
    const char* what;
    std::string port;
    const char* reason;
  } cases[] = {
      {"nothing listens", "rfc2217://127.0.0.1:" + std::to_string(freeTcpPort()), "Connection refused"},
      {"Telnet without the COM-PORT-OPTION", ser2net->plainTelnetName(), "COM-PORT-OPTION"},
      {"no port number", "rfc2217://127.0.0.1", "rfc2217://host:port"},
  };
  for (const auto& c : cases) {
    link::Connection conn(link::systemPortOpener());
    RecordingReport panel;
    device::Session s(conn, panel);
    ::testing::internal::CaptureStderr();
    device::bInfoClick(s, Button::bInfo, c.port, "921600", device::kFamilyMicrowire);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(panel.log, ElementsAre("Connecting...", "Error: 100", "")) << c.what;
    EXPECT_THAT(err, HasSubstr(c.port + ": ")) << c.what;
    EXPECT_THAT(err, HasSubstr(c.reason)) << c.what;
    EXPECT_FALSE(conn.isOpen());
  }
}

TEST_F(Rfc2217, AConnectionCutInMidTransferFailsAsASilentPort) {
  serve(dir.file("wire.log"));
  const struct {
    const char* what;
    int family, model;
    Button button;
    std::size_t cutAfter;  // client bytes after the connect
    Lines log;
  } cases[] = {
      {"upload", device::kFamilyMicrowire, 8, Button::bInfo, 3 * 135 + 50,
       {"Upload BIN file to emulator...", "Error: 1", "Disconnected.", "", ""}},
      {"chip write", device::kFamilyI2C, 3, Button::bInfoProg, 7 + 2 * 136 + 10,
       {"Writing file:" + dir.file("in.bin"), "Error: 3", "Disconnected.", "", ""}},
  };
  writeFile(dir.file("in.bin"), pattern(2048, 3));
  for (const auto& c : cases) {
    TcpCutter cutter(ser2net->rfcPort());
    link::Connection conn(link::systemPortOpener());
    RecordingReport panel;
    device::Session s(conn, panel);
    const device::Selection sel{c.family, c.model, 0};
    device::bInfoClick(s, c.button, cutter.portName(), "921600", c.family);
    ASSERT_THAT(panel.log, ElementsAreArray(kConnected)) << c.what;
    panel.log.clear();
    cutter.cutAt(cutter.clientBytes() + c.cutAfter);
    ::testing::internal::CaptureStderr();
    if (c.button == Button::bInfo) {
      emulator::uploadPrologue(s);
      emulator::bUploadClick(s, dir.file("in.bin"));
    } else {
      programmer::bWriteEEClick(s, sel, dir.file("in.bin"));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(panel.log, ElementsAreArray(c.log)) << c.what;
    EXPECT_THAT(err, HasSubstr(cutter.portName() + ": connection lost")) << c.what;
  }
}

}  // namespace
}  // namespace quillet::testing
