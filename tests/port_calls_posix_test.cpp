// The termios port with failing system calls between it and the kernel, under Connect against
// the simulated firmware on a pty: what the user sees for each fault.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>

#include "device/session.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/posix/port_calls_posix.h"
#include "tests/pty_device.h"
#include "tests/recording_report.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Counts the port's calls that reach the fault functions.
std::atomic<int> reads{0};
std::atomic<int> writes{0};
std::atomic<int> polls{0};

ssize_t readEio(int, void*, size_t) {
  ++reads;
  errno = EIO;
  return -1;
}
ssize_t readEintrEveryOther(int fd, void* buf, size_t n) {
  if (++reads % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buf, n);
}
ssize_t writeEio(int, const void*, size_t) {
  ++writes;
  errno = EIO;
  return -1;
}
ssize_t writeOneByte(int fd, const void* buf, size_t n) {
  ++writes;
  return ::write(fd, buf, n > 0 ? 1 : 0);
}
ssize_t countedRead(int fd, void* buf, size_t n) {
  ++reads;
  return ::read(fd, buf, n);
}
template <short Event>
int pollReports(pollfd* fds, nfds_t, const timespec*, const sigset_t*) {
  ++polls;
  fds[0].revents = Event;
  fds[1].revents = 0;
  return 1;
}
int tcsetattrEio(int, int, const termios*) {
  errno = EIO;
  return -1;
}
int ioctlBusyOnExclusive(int fd, unsigned long request, void* arg) {
  if (request == TIOCEXCL) {
    errno = EBUSY;
    return -1;
  }
  return ::ioctl(fd, request, arg);
}

struct PortFault {
  const char* name;
  std::function<void(link::PortCalls&)> inject;
  Lines log;
  std::optional<Bytes> wire;  // what the device received, where that does not race the close
  int maxReads;        // port reads that reach the system (-1: any), so a dead port is not spun on
  std::string reason;  // the system's reason the faces show, for a failed open
};

const Lines kConnected = {"Connecting...", "Connected.", "", "SW Version: eee 2.0", "Device Serial Number: 305419896", "", ""};
const Bytes kIdentify = {0x01, 0x81, 0x81, 0x01, 0x82, 0x82, 0x01, 0x84, 0x84};

class PortUnderFault : public ::testing::TestWithParam<PortFault> {
 protected:
  void SetUp() override {
    saved_ = link::portCalls();
    reads = writes = polls = 0;
  }
  void TearDown() override { link::portCalls() = saved_; }
  link::PortCalls saved_{};
};

TEST_P(PortUnderFault, ConnectShowsTheErrorAndLeavesThePortClosed) {
  const PortFault& f = GetParam();
  PtyDevice device;
  link::Connection conn(link::systemPortOpener());
  RecordingReport report;
  device::Session session(conn, report);
  link::portCalls().read = countedRead;
  f.inject(link::portCalls());
  device::bInfoClick(session, device::ConnectAs::Spy, device.path(), "921600");
  const bool connected = conn.isOpen();
  conn.closecom();
  link::portCalls() = saved_;

  EXPECT_THAT(report.log, ElementsAreArray(f.log));
  EXPECT_EQ(connected, f.log == kConnected);
  if (f.maxReads >= 0) {
    EXPECT_LE(reads.load(), f.maxReads);
  }
  EXPECT_EQ(conn.openFailure().text, f.reason);
  // Closed for good: the next open finds the port free.
  EXPECT_TRUE(link::systemPortOpener()(device.path()));
  if (f.wire) {
    EXPECT_EQ(device.halted().hostBytes(), *f.wire);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Syscalls, PortUnderFault,
    ::testing::Values(
        // The adapter is pulled as the first command goes out: the reply is missing (2).
        PortFault{"WriteEio", [](link::PortCalls& c) { c.write = writeEio; },
                  {"Connecting...", "Error: 2", ""}, {}, -1, ""},
        // Writes that take one byte at a time still put whole frames on the line.
        PortFault{"WriteShort", [](link::PortCalls& c) { c.write = writeOneByte; }, kConnected, kIdentify, -1, ""},
        // A failing read marks the port dead: the other 59 ready-byte reads do not touch it.
        PortFault{"ReadEio", [](link::PortCalls& c) { c.read = readEio; },
                  {"Connecting...", "Error: 1", ""}, {}, 1, ""},
        PortFault{"ReadEintr", [](link::PortCalls& c) { c.read = readEintrEveryOther; }, kConnected, kIdentify, -1, ""},
        // The ready byte is waiting when the first read comes; the drain's wait then finds the
        // port broken, and nothing is read again: the version reply is missing (2).
        PortFault{"PollErr", [](link::PortCalls& c) { c.ppoll = pollReports<POLLERR>; },
                  {"Connecting...", "Error: 2", ""}, std::nullopt, 3, ""},
        PortFault{"PollHup", [](link::PortCalls& c) { c.ppoll = pollReports<POLLHUP>; },
                  {"Connecting...", "Error: 2", ""}, std::nullopt, 3, ""},
        PortFault{"TcsetattrFails", [](link::PortCalls& c) { c.tcsetattr = tcsetattrEio; },
                  {"Connecting...", "Error: 100", ""}, {}, 0, ""},
        PortFault{"ExclusiveRefused", [](link::PortCalls& c) { c.ioctl = ioctlBusyOnExclusive; },
                  {"Connecting...", "Error: 100", ""}, {}, 0, "Device or resource busy"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillet::testing
