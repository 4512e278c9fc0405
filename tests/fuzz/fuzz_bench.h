// What every fuzz target starts from: the fuzzing device behind a Connection, a report that
// keeps what the operation showed, and (for the operations after Connect) the port already
// open as Connect leaves it. Targets judge an operation by what it returned; the log is kept
// only to be shown (QUILLET_FUZZ_LOG) and to check that a failure was logged as returned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/catalogue.h"
#include "device/report.h"
#include "device/session.h"
#include "link/connection.h"
#include "link/protocol.h"
#include "logstore/line_store.h"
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
    device::DeviceInfo info;
    info.version = "eee 2.0";
    info.signature = signature;
    session.setDevice(info);
  }

  // After any operation, given the error it returned (none: it went well): a failure is
  // logged once, as the very error returned, with a number from the allowed set, and leaves
  // the port closed; a success logs no failure and leaves it open.
  void checkEnd(const std::optional<device::Error>& failure, const std::set<int>& allowed, const char* operation) {
    showLog(report.logCopy());
    const auto& logged = report.failures;
    const std::string op = operation;
    if (failure) {
      if (logged.size() != 1 || !(logged.front() == *failure))
        broken(op + " returned " + failure->name() + " but logged otherwise");
      if (!allowed.count(failure->logNumber())) broken(op + " failed with " + failure->name());
    } else if (!logged.empty()) {
      broken(op + " logged " + logged.front().name() + " but returned success");
    }
    if (failure.has_value() == conn.isOpen()) broken(op + " ended with the port in the wrong state");
    conn.closecom();
    if (dev.isOpen()) broken("port left open after close");
  }
  template <class T>
  void checkEnd(const device::Result<T>& result, const std::set<int>& allowed, const char* operation) {
    checkEnd(result.failure(), allowed, operation);
  }

  FuzzDevice dev;
  link::Connection conn;
  testing::RecordingReport report;
  device::Session session;
  device::Selection sel;
};

}  // namespace quillet::fuzz
