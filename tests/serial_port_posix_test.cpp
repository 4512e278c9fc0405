// The termios port over a real pseudo-terminal: the test drives the master side directly.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "link/connection.h"
#include "link/port_list.h"
#include "tests/port_wait.h"

namespace quillet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes allByteValues() {
  Bytes b(256);
  std::iota(b.begin(), b.end(), 0);
  return b;
}

// A pty whose slave is the port under test; the master plays the device.
class Pty {
 public:
  explicit Pty(bool packetMode = false) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    int on = packetMode ? 1 : 0;
    ioctl(master_, TIOCPKT, &on);
    path_ = ptsname(master_);
  }
  ~Pty() { closeMaster(); }
  const std::string& path() const { return path_; }

  void send(const Bytes& b) const {
    std::size_t done = 0;
    while (done < b.size()) {
      const ssize_t r = ::write(master_, b.data() + done, b.size() - done);
      if (r > 0) done += static_cast<std::size_t>(r);
      else wait(POLLOUT, 100);
    }
  }
  // Reads until `want` bytes came or `ms` passed without any.
  Bytes receive(std::size_t want, int ms = 1000) const {
    Bytes out;
    std::uint8_t buf[4096];
    while (out.size() < want && wait(POLLIN, ms)) {
      const ssize_t r = ::read(master_, buf, sizeof buf);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // Packet mode: the next control status byte, or 0 when none came.
  int status(int ms = 1000) const {
    std::uint8_t buf[4096];
    while (wait(POLLIN | POLLPRI, ms)) {
      const ssize_t r = ::read(master_, buf, sizeof buf);
      if (r <= 0) return 0;
      if (buf[0] != 0) return buf[0];  // a data packet starts with 0
    }
    return 0;
  }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  bool wait(short what, int ms) const {
    pollfd p{master_, what, 0};
    return poll(&p, 1, ms) > 0;
  }
  int master_ = -1;
  std::string path_;
};

std::unique_ptr<link::Port> openConfigured(const std::string& path, const link::Timeouts& t) {
  auto port = link::systemPortOpener()(path).take();
  if (!port) return nullptr;
  if (!port->configure(link::LineSettings{921600, 0, 8, 0}) || !port->setTimeouts(t)) return nullptr;
  return port;
}

link::Timeouts readTimeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant) {
  return link::Timeouts{interval, multiplier, constant, 100, 1000};
}

TEST(PosixPort, AllByteValuesPassBothWaysUnchanged) {
  Pty pty;
  auto port = openConfigured(pty.path(), readTimeouts(500, 0, 2000));
  ASSERT_TRUE(port);
  const Bytes all = allByteValues();

  EXPECT_EQ(port->write(all.data(), all.size()), all.size());
  EXPECT_EQ(pty.receive(all.size()), all);

  pty.send(all);
  Bytes got(all.size());
  EXPECT_EQ(port->read(got.data(), got.size()), all.size());
  EXPECT_EQ(got, all);
}

struct ReadCase {
  const char* name;
  std::size_t sent;  // bytes the device sends before the read
  std::size_t asked;
  link::Timeouts timeouts;
  std::int64_t minMs, maxMs;
};

class PosixPortRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PosixPortRead, EndsWithWhatCame) {
  const ReadCase& c = GetParam();
  Pty pty;
  auto port = openConfigured(pty.path(), c.timeouts);
  ASSERT_TRUE(port);
  Bytes sent(c.sent);
  std::iota(sent.begin(), sent.end(), 7);
  pty.send(sent);
  Bytes got(c.asked);
  const auto start = SteadyClock::now();
  const std::size_t n = port->read(got.data(), got.size());
  const auto elapsed = msSince(start);
  EXPECT_EQ(n, std::min(c.sent, c.asked));
  got.resize(n);
  EXPECT_EQ(got, Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(n)));
  EXPECT_GE(elapsed, c.minMs);
  EXPECT_LE(elapsed, c.maxMs);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, PosixPortRead,
    ::testing::Values(
        // n bytes there: no waiting for any timeout.
        ReadCase{"AtCount", 10, 10, readTimeouts(1500, 0, 5000), 0, 1000},
        // Nothing comes: the total constant, and the interval plays no part before a first byte.
        ReadCase{"AtTotalTimeout", 0, 4, readTimeouts(10, 0, 80), 75, 1000},
        // The multiplier counts per byte asked: 20 + 4 * 15.
        ReadCase{"AtTotalWithMultiplier", 0, 4, readTimeouts(0, 15, 20), 75, 1000},
        // A few bytes, then silence longer than the interval.
        ReadCase{"AtInterval", 3, 10, readTimeouts(30, 0, 5000), 25, 2000},
        // Some bytes but no interval set: the total timeout ends it.
        ReadCase{"AtTotalAfterSomeBytes", 3, 10, readTimeouts(0, 0, 60), 55, 1000}),
    [](const auto& info) { return info.param.name; });

TEST(PosixPort, ConnectionSendOfNothingAndOfFiveThousandBytesArrivesWhole) {
  Pty pty;
  link::Connection conn(link::systemPortOpener());
  ASSERT_TRUE(conn.createcom(pty.path(), 4000000, 0, 8, 0));
  EXPECT_TRUE(conn.send(nullptr, 0));
  EXPECT_TRUE(pty.receive(1, 50).empty());

  Bytes big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  // The pty holds only a few KiB: the device reads while the host writes.
  auto received = std::async(std::launch::async, [&] { return pty.receive(big.size()); });
  EXPECT_TRUE(conn.send(big.data(), big.size()));
  EXPECT_EQ(received.get(), big);
}

TEST(PosixPort, PurgeDiscardsUnreadInput) {
  Pty pty;
  auto port = openConfigured(pty.path(), readTimeouts(0, 0, 1000));
  ASSERT_TRUE(port);
  pty.send({0x11, 0x22, 0x33, 0x44});
  std::uint8_t b = 0;
  ASSERT_EQ(port->read(&b, 1), 1u);  // the bytes have arrived
  port->setTimeouts(readTimeouts(0, 0, 50));
  port->purge();
  EXPECT_EQ(port->read(&b, 1), 0u);
  pty.send({0x55});
  EXPECT_EQ(port->read(&b, 1), 1u);
  EXPECT_EQ(b, 0x55);
}

TEST(PosixPort, HeldPortFailsToOpenUntilItsHolderClosesIt) {
  Pty pty;
  const auto open = link::systemPortOpener();
  auto holder = open(pty.path()).take();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(open(pty.path()));  // as root too: the lock is not TIOCEXCL alone
  holder.reset();
  EXPECT_TRUE(open(pty.path()));
}

TEST(PosixPort, WhatIsNoPortDoesNotOpen) {
  const auto open = link::systemPortOpener();
  EXPECT_FALSE(open("/nonexistent/ttyUSB9"));
  EXPECT_FALSE(open("/dev/null"));
}

TEST(PosixPort, UnknownBaudRateIsRefused) {
  Pty pty;
  auto port = link::systemPortOpener()(pty.path());
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->configure(link::LineSettings{123456, 0, 8, 0}));
  EXPECT_TRUE(port->configure(link::LineSettings{4000000, 0, 8, 0}));
}

TEST(PosixPort, VanishedDeviceEndsTheReadWithWhatCameAndLaterReadsAtOnce) {
  Pty pty;
  auto port = openConfigured(pty.path(), readTimeouts(0, 0, 5000));
  ASSERT_TRUE(port);
  std::thread device([&] {
    pty.send({0xA1, 0xA2});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.closeMaster();
  });
  Bytes got(10);
  auto start = SteadyClock::now();
  const std::size_t n = port->read(got.data(), got.size());
  EXPECT_LT(msSince(start), 2500);
  device.join();
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)), (Bytes{0xA1, 0xA2}));

  start = SteadyClock::now();
  EXPECT_EQ(port->read(got.data(), got.size()), 0u);
  EXPECT_LT(msSince(start), 100);
}

TEST(PosixPort, InterruptWakesABlockedReadAndEndsLaterTransfers) {
  Pty pty;
  auto port = openConfigured(pty.path(), readTimeouts(0, 0, 10000));
  ASSERT_TRUE(port);
  ASSERT_NO_FATAL_FAILURE(expectInterruptWakesAWaitingRead(*port));

  pty.send({0x01});
  std::uint8_t b = 0;
  const auto start = SteadyClock::now();
  EXPECT_EQ(port->read(&b, 1), 0u);
  EXPECT_LT(msSince(start), 100);
  EXPECT_EQ(port->write(&b, 1), 0u);
  EXPECT_TRUE(pty.receive(1, 50).empty());
}

TEST(PosixPort, DtrOnAPtyIsCarriedAsOutputFlow) {
  Pty pty(/*packetMode=*/true);
  auto port = openConfigured(pty.path(), readTimeouts(0, 0, 50));
  ASSERT_TRUE(port);
  while (pty.status(50) != 0) {
  }  // the line settings report their own flow-control change
  port->setDtr(false);
  EXPECT_EQ(pty.status() & (TIOCPKT_STOP | TIOCPKT_START), TIOCPKT_STOP);
  port->setDtr(true);
  EXPECT_EQ(pty.status() & (TIOCPKT_STOP | TIOCPKT_START), TIOCPKT_START);
  const std::uint8_t b = 0x42;
  EXPECT_EQ(port->write(&b, 1), 1u);  // output flows again
}

}  // namespace
}  // namespace quillet::testing
