// What every fuzz target starts from: the fuzzing device behind a Connection, a recording
// report, and (for the operations after Connect) the port already open as Connect leaves it.
#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "device/catalogue.h"
#include "device/session.h"
#include "link/connection.h"
#include "link/protocol.h"
#include "tests/fuzz/fuzz_port.h"
#include "tests/recording_report.h"

namespace quillet::fuzz {

// Reads the fuzz input's leading choice bytes before the device's bytes.
class Choices {
 public:
  Choices(const std::uint8_t*& data, std::size_t& size) : data_(data), size_(size) {}
  // A value below n from the next byte (0 when the input has run out).
  int pick(int n) {
    if (size_ == 0) return 0;
    --size_;
    return *data_++ % n;
  }
  // The next part of the input: as long as two bytes say (little end first), at most the rest.
  std::pair<const std::uint8_t*, std::size_t> part() {
    const std::size_t asked = static_cast<std::size_t>(pick(256)) | static_cast<std::size_t>(pick(256)) << 8;
    const std::size_t n = std::min(asked, size_);
    const std::uint8_t* p = data_;
    data_ += n;
    size_ -= n;
    return {p, n};
  }

 private:
  const std::uint8_t*& data_;
  std::size_t& size_;
};

// A chip model of either family, from the next two choice bytes.
inline device::Selection pickChip(Choices& choose) {
  device::Selection sel;
  sel.family = choose.pick(2);
  sel.model = choose.pick(static_cast<int>(device::modelNames(sel.family).size()));
  return sel;
}

struct FuzzBench {
  FuzzBench(const std::uint8_t* data, std::size_t size)
      : dev(data, size), conn(dev.opener(), dev.clock()), session(conn, report) {}

  // As after a successful Connect: port open, command timeouts, the device's signature.
  void connected(std::uint32_t signature) {
    if (!conn.createcom("/dev/ttyFUZZ", 4000000, 0, 8, 0)) broken("the fuzz port did not open");
    conn.comtimeouts(link::kCommandReadMs);
    conn.chipSignature = signature;
  }

  // After any operation, given what it returned: the number it logged, and an error line
  // means the port was closed, none that it is still open.
  // deviceText: the log shows text the device sent (a sniffer capture).
  void checkEnd(int result, const std::set<int>& allowed, const char* operation, bool deviceText = false) {
    showLog(report.log);
    checkErrors(report.log, allowed, operation, deviceText);
    const bool failed = result != 0;
    if (failed && !logged(device::errorLine(result)))
      broken(std::string(operation) + " returned " + std::to_string(result) + " but logged otherwise");
    if (failed == conn.isOpen()) broken(std::string(operation) + " ended with the port in the wrong state");
    conn.closecom();
    if (dev.isOpen()) broken("port left open after close");
  }

  bool logged(const std::string& line) const {
    return std::find(report.log.begin(), report.log.end(), line) != report.log.end();
  }

  FuzzDevice dev;
  link::Connection conn;
  testing::RecordingReport report;
  device::Session session;
  device::Selection sel;
};

}  // namespace quillet::fuzz
