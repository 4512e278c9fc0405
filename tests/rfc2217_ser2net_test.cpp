// A Tessaly on the network: the real tessaly-sim behind a real ser2net speaking RFC 2217 on
// the loopback address, driven through an rfc2217:// port name from quillet-cli and from the
// operations directly, like a local port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "tests/cli_process.h"
#include "tests/recording_report.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"
#include "tests/file_steps.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using device::ConnectAs;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

const Lines kConnected = {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896", "", ""};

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

  // The commands a user would script, from quillet-cli: the device's identity, an emulator
  // image up and down, a 24c1024 written (and verified) and read back.
  std::vector<CliResult> transfers(const std::string& port) {
    writeFile(dir.file("image.bin"), ffRich(2048, 1));
    writeFile(dir.file("chip-in.bin"), ffRich(131072, 2));
    std::vector<CliResult> out;
    for (std::vector<std::string> args : {std::vector<std::string>{"info"},
                                          {"emu", "upload", dir.file("image.bin")},
                                          {"emu", "download", "-o", dir.file("download.bin")},
                                          {"chip", "write", "-m", "24c1024", dir.file("chip-in.bin")},
                                          {"chip", "read", "-m", "24c1024", "-o", dir.file("chip-out.bin")}}) {
      args.insert(args.begin(), {"-p", port, "-b", "921600"});
      out.push_back(runCli(args));
    }
    return out;
  }

  TempRuntimeDir runtime;
  TempDir dir;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<Ser2net> ser2net;
};

TEST_F(Rfc2217, QuilletCliDoesThroughSer2netWhatItDoesLocallyByteForByte) {
  std::vector<CliResult> local;
  {
    SimProcess localSim({"--wire-log", dir.file("local-wire.log")});
    ASSERT_FALSE(localSim.announced().empty());
    local = transfers(localSim.announced());
    ASSERT_EQ(localSim.stop(), 0);
  }
  const Bytes localDownload = readFile(dir.file("download.bin"));
  const Bytes localChip = readFile(dir.file("chip-out.bin"));
  EXPECT_TRUE(localDownload == ffRich(2048, 1));
  EXPECT_TRUE(localChip == ffRich(131072, 2));
  const Bytes localWire = wireBytes(dir.file("local-wire.log"));

  // Through ser2net's RFC 2217 accepter, and through its raw TCP one.
  for (const bool raw : {false, true}) {
    std::filesystem::remove(dir.file("download.bin"));
    std::filesystem::remove(dir.file("chip-out.bin"));
    const std::string wireLog = dir.file(raw ? "tcp-wire.log" : "remote-wire.log");
    serve(wireLog);
    const std::string name = raw ? ser2net->tcpName() : ser2net->portName();
    const std::vector<CliResult> remote = transfers(name);
    ser2net->stop();
    ASSERT_EQ(sim->stop(), 0);

    // What the user sees: the same exit codes and the same lines, but for the time and rate
    // in each transfer's summary, and, on a raw port, the connect's word that DTR stays put.
    const auto untimed = [](const std::string& err) {
      static const std::regex times(" bytes in [0-9.]+ s \\([0-9.]+ [kM]B/s\\)");
      return std::regex_replace(err, times, " bytes in (time)");
    };
    const std::string dtrLine =
        "quillet: " + name + " cannot raise DTR: set the server to pulse DTR on connect, or use rfc2217://\n";
    ASSERT_EQ(remote.size(), local.size());
    for (std::size_t i = 0; i < remote.size(); ++i) {
      std::string err = remote[i].err;
      if (raw) {
        const auto at = err.find(dtrLine);
        EXPECT_NE(at, std::string::npos) << err;
        if (at != std::string::npos) err.erase(at, dtrLine.size());
      }
      EXPECT_EQ(remote[i].code, cli::kOk) << name << ": " << remote[i].err;
      EXPECT_EQ(untimed(err), untimed(local[i].err)) << name;
      EXPECT_EQ(remote[i].out, local[i].out) << name;
    }
    EXPECT_THAT(remote[0].out, HasSubstr("Version:         eee 2.0"));
    EXPECT_THAT(lines(remote[3].err), ::testing::Contains("Verified (0x0000-0x1FFFF)."));
    EXPECT_THAT(lines(untimed(remote[4].err)), ::testing::Contains("131072 bytes in (time)"));

    // The files, and what reached the device, 0xFF bytes and all.
    EXPECT_TRUE(readFile(dir.file("download.bin")) == ffRich(2048, 1)) << name;
    EXPECT_TRUE(readFile(dir.file("chip-out.bin")) == ffRich(131072, 2)) << name;
    const Bytes remoteWire = wireBytes(wireLog);
    EXPECT_GT(std::count(remoteWire.begin(), remoteWire.end(), 0xFF), 40000) << name;
    EXPECT_EQ(remoteWire.size(), localWire.size()) << name;
    EXPECT_TRUE(remoteWire == localWire) << "the device saw other bytes through " << name;
  }
}

TEST_F(Rfc2217, QuilletCliTracesAnEmulationRunAtFourMegabaud) {
  serve(dir.file("wire.log"));
  const CliResult run = runCli({"-p", ser2net->portName(), "emu", "run", "-m", "93c86 8bit", "--trace", "--for", "1"});
  EXPECT_EQ(run.code, cli::kOk) << run.err;
  EXPECT_EQ(run.out, "02:0000\n02:0001\n01:0010\n01:0011\n02:0010\n03:03FF\n");
  EXPECT_THAT(run.err, HasSubstr("Emulator Started.\nStopping Emulator...\nEmulator Stopped.\n"));

  // After the connect's three requests: setup, run with debug on, one poll byte.
  ser2net->stop();
  ASSERT_EQ(sim->stop(), 0);
  const auto setup = device::setupPayload(device::kFamilyMicrowire, 8, device::kModeRun);
  Bytes tail = link::encodeFrame(link::CMD_SETUP, setup);
  for (const Bytes& part : {link::encodeFrame(link::CMD_RUN, Bytes{1}), Bytes{link::POLL_BYTE}}) tail.insert(tail.end(), part.begin(), part.end());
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
      {"nothing listens, raw", "tcp://127.0.0.1:" + std::to_string(freeTcpPort()), "Connection refused"},
      {"no port number, raw", "tcp://127.0.0.1", "tcp://host:port"},
  };
  for (const auto& c : cases) {
    const std::string trace = dir.file("trace.txt");
    std::filesystem::remove(trace);
    setenv("QUILLET_TRACE", trace.c_str(), 1);
    link::Connection conn(link::systemPortOpener());
    unsetenv("QUILLET_TRACE");
    RecordingReport panel;
    device::Session s(conn, panel);
    const auto result = device::bInfoClick(s, ConnectAs::Spy, c.port, "921600");
    EXPECT_THAT(panel.log, ElementsAre("Connecting...", "Error: 100", "")) << c.what;
    // The reason goes where a local port's goes: to the faces and to the trace.
    EXPECT_THAT(conn.openFailure().text, HasSubstr(c.reason)) << c.what;
    EXPECT_THAT(result.error().reason, HasSubstr(c.reason)) << c.what;
    std::string traced;
    for (std::uint8_t b : readFile(trace)) traced += static_cast<char>(b);
    EXPECT_THAT(traced, HasSubstr("open " + c.port + " failed: ")) << c.what;
    EXPECT_THAT(traced, HasSubstr(c.reason)) << c.what;
    EXPECT_FALSE(conn.isOpen());

    const CliResult cli = runCli({"-p", c.port, "info"});
    EXPECT_EQ(cli.code, cli::kPort) << c.what;
    EXPECT_THAT(cli.err, HasSubstr("Error: 100")) << c.what;
    EXPECT_THAT(cli.err, HasSubstr(c.reason)) << c.what;
  }
}

// Through either kind of network port alike.
TEST_F(Rfc2217, AConnectionCutInMidTransferFailsAsASilentPort) {
  const struct {
    const char* what;
    int family, model;
    ConnectAs as;
    std::size_t cutAfter;  // client bytes after the connect
    Lines log;
  } cases[] = {
      {"upload", device::kFamilyMicrowire, 8, ConnectAs::Spy, 3 * 135 + 50,
       {"Upload BIN file to emulator...", "Error: 1", "Disconnected.", "", ""}},
      {"chip write", device::kFamilyI2C, 3, ConnectAs::Programmer, 7 + 2 * 136 + 10,
       {"Writing file:" + dir.file("in.bin"), "Error: 3", "Disconnected.", "", ""}},
  };
  writeFile(dir.file("in.bin"), pattern(2048, 3));
  for (const bool raw : {false, true}) {
    // A device server of its own for each kind: ser2net lets only the accepter that holds the
    // device take it over.
    serve(dir.file(raw ? "tcp-wire.log" : "wire.log"));
    const char* scheme = raw ? "tcp" : "rfc2217";
    const int target = raw ? ser2net->tcpPort() : ser2net->rfcPort();
    for (const auto& c : cases) {
      TcpCutter cutter(target, scheme);
      link::Connection conn(link::systemPortOpener());
      RecordingReport panel;
      device::Session s(conn, panel);
      const device::Selection sel{c.family, c.model, 0};
      device::bInfoClick(s, c.as, cutter.portName(), "921600");
      ASSERT_THAT(panel.log, ElementsAreArray(kConnected)) << scheme << ": " << c.what;
      panel.log.clear();
      cutter.cutAt(cutter.clientBytes() + c.cutAfter);
      ::testing::internal::CaptureStderr();
      if (c.as == ConnectAs::Spy) {
        emulator::uploadPrologue(s);
        uploadFile(s, dir.file("in.bin"));
      } else {
        writeFromFile(s, sel, dir.file("in.bin"));
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(panel.log, ElementsAreArray(c.log)) << scheme << ": " << c.what;
      EXPECT_THAT(err, HasSubstr(cutter.portName() + ": connection lost")) << scheme << ": " << c.what;
    }
  }
}

}  // namespace
}  // namespace quillet::testing
