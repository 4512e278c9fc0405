// A connection to the in-process simulated device, in virtual time unless asked otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/session.h"
#include "emulator/sniffer.h"
#include "link/connection.h"
#include "sim/sim_device.h"
#include "tests/recording_report.h"

namespace quillet::testing {

inline const std::string kSimPath = "/dev/ttySIM0";

struct SimBench {
  // Real time runs kRealScale times faster than the wall clock.
  static constexpr int kRealScale = 10;

  // A test whose host steps race the device's own timing in real time can run slower (a
  // smaller scale) to keep its margins under load.
  explicit SimBench(sim::Config config = {}, sim::SimDevice::Time time = sim::SimDevice::Time::Virtual,
                    int realScale = kRealScale)
      : dev(sim::SimDevice::create(std::move(config), time, realScale)),
        conn(std::make_unique<link::Connection>(dev->opener(kSimPath), dev->clock())),
        session(*conn, report) {}

  // Opens the port as Connect does, without the log.
  bool open(std::uint32_t readMs = link::kCommandReadMs) {
    if (!conn->createcom(kSimPath, 4000000, 0, 8, 0)) return false;
    conn->comtimeouts(readMs);
    return true;
  }
  std::int64_t now() { return dev->clock().nowMs(); }
  std::vector<std::uint8_t> wire() { return dev->hostBytes(); }
  sim::Firmware& fw() { return dev->firmware(); }
  // Connects with the given button, as the user would.
  device::Result<device::DeviceInfo> connect(device::ConnectAs as = device::ConnectAs::Spy) {
    return device::bInfoClick(session, as, kSimPath, "4000000");
  }

  std::shared_ptr<sim::SimDevice> dev;
  RecordingReport report;
  device::Selection sel;  // what the user picked: family, model, debug level
  emulator::SniffCapture snif;
  std::unique_ptr<link::Connection> conn;
  device::Session session;
};

using Bytes = std::vector<std::uint8_t>;

}  // namespace quillet::testing
