// The serial port on termios: non-blocking descriptor, every wait in ppoll() beside a wake
// descriptor, so the Win32 read timeouts can be kept and interrupt() can end any wait.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "link/port_list.h"
#include "link/port_trace.h"
#include "link/posix/port_calls_posix.h"
#include "link/rfc2217.h"

namespace quillet::link {

namespace {

int systemIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

}  // namespace

const PortCalls& systemPortCalls() {
  static const PortCalls calls{::read, ::write, ::ppoll, ::tcsetattr, systemIoctl};
  return calls;
}

PortCalls& portCalls() {
  static PortCalls calls = systemPortCalls();
  return calls;
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kPtySlaveMajorFirst = 136;  // UNIX98 pty slaves: majors 136..143
constexpr unsigned kPtySlaveMajorLast = 143;

bool speedFor(std::uint32_t baud, speed_t& out) {
  static constexpr struct {
    std::uint32_t baud;
    speed_t code;
  } rates[] = {
      {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& r : rates) {
    if (r.baud == baud) {
      out = r.code;
      return true;
    }
  }
  return false;
}

bool isPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return maj >= kPtySlaveMajorFirst && maj <= kPtySlaveMajorLast;
}

// A vanished device: an unplugged adapter answers EIO or ENXIO, a hung-up tty EIO.
bool goneError(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

class PosixSerialPort final : public Port {
 public:
  PosixSerialPort(int fd, int wake) : fd_(fd), wake_(wake), pty_(isPtySlave(fd)) {
    // Opening counts as DTR raised on a pty; a previous user may have left its output stopped.
    if (pty_) tcflow(fd_, TCOON);
  }

  ~PosixSerialPort() override {
    // A pty keeps TIOCEXCL after the last close; clear it so the next open is not refused.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    close(wake_);
  }

  bool configure(const LineSettings& line) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    speed_t speed{};
    if (!speedFor(line.baud, speed)) return false;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    switch (line.byteSize) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      case 8: t.c_cflag |= CS8; break;
      default: return false;
    }
    switch (line.parity) {  // Win32 numbering: none, odd, even, mark, space
      case 0: break;
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 4: t.c_cflag |= PARENB | CMSPAR; break;
      default: return false;
    }
    switch (line.stopBits) {  // Win32 numbering: one, one and a half, two
      case 0: break;
      case 2: t.c_cflag |= CSTOPB; break;
      default: return false;
    }
    // VMIN 1 on a non-blocking descriptor: no data reads as EAGAIN, so 0 means hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    if (portCalls().tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    askLowLatency();
    return true;
  }

  bool setTimeouts(const Timeouts& t) override {
    timeouts_ = t;
    return true;
  }

  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    if (n == 0 || dead_ || interrupted_.load()) return 0;
    const auto start = Clock::now();
    const auto deadline =
        start + milliseconds(std::int64_t{timeouts_.readTotalConstant} +
                             std::int64_t{timeouts_.readTotalMultiplier} * static_cast<std::int64_t>(n));
    const bool useInterval = timeouts_.readInterval > 0;
    std::size_t got = 0;
    Clock::time_point lastByte = start;
    short polled = 0;  // what the last poll reported
    while (true) {
      const ssize_t r = portCalls().read(fd_, dst + got, n - got);
      if (r > 0) {
        got += static_cast<std::size_t>(r);
        lastByte = Clock::now();
        if (got == n) return got;
        polled = 0;
        continue;
      }
      // A signal goes round the wait below, so a storm of them cannot outlast the timeout.
      if (r < 0 && errno != EAGAIN && errno != EINTR) return markDead(got);
      // The device is gone (pty master closed, adapter pulled) when poll calls the port
      // readable and the read then finds its end, or poll reports a hang-up with nothing
      // left. Give up at once instead of spinning to the timeout.
      if (r == 0 && polled != 0) return markDead(got);
      if (polled & (POLLHUP | POLLERR | POLLNVAL)) return markDead(got);
      auto limit = deadline;
      if (got > 0 && useInterval) limit = std::min(limit, lastByte + milliseconds(timeouts_.readInterval));
      if (Clock::now() >= limit) return got;
      polled = waitFor(POLLIN, limit);
      if (polled < 0) return got;  // interrupted
    }
  }

  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    if (interrupted_.load()) return 0;
    const auto deadline =
        Clock::now() + milliseconds(std::int64_t{timeouts_.writeTotalConstant} +
                                    std::int64_t{timeouts_.writeTotalMultiplier} * static_cast<std::int64_t>(n));
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = portCalls().write(fd_, src + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        continue;
      }
      if (r == 0) break;  // no progress and no reason: do not spin on it
      if (r < 0 && errno != EAGAIN && errno != EINTR) {
        if (goneError(errno)) dead_ = true;
        break;
      }
      if (Clock::now() >= deadline) break;
      const short ev = waitFor(POLLOUT, deadline);
      if (ev < 0 || (ev & (POLLERR | POLLNVAL))) break;
    }
    return done;
  }

  void setDtr(bool raised) override {
    int bits = TIOCM_DTR;
    if (portCalls().ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0) return;
    // A pty has no modem lines. Its only out-of-band signal that leaves the data alone is
    // output flow: the master sees TIOCPKT_STOP / TIOCPKT_START in packet mode, which is how
    // tessaly-sim learns the DTR level. While lowered, writes wait (the host writes nothing
    // then).
    if (errno == ENOTTY && pty_) tcflow(fd_, raised ? TCOON : TCOOFF);
  }

  void purge() override { tcflush(fd_, TCIOFLUSH); }

  bool gone() override { return dead_.load(); }

  bool lookForGone() override {
    if (dead_.load()) return true;
    if (interrupted_.load()) return false;
    // A hung-up tty (adapter pulled, pty master closed) reports POLLHUP without a read.
    pollfd fd{fd_, POLLIN, 0};
    const timespec now{0, 0};
    if (portCalls().ppoll(&fd, 1, &now, nullptr) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) dead_ = true;
    return dead_.load();
  }

  void interrupt() override {
    interrupted_.store(true);
    const std::uint64_t one = 1;
    // The counter stays readable, so every later wait ends at once.
    [[maybe_unused]] const ssize_t r = ::write(wake_, &one, sizeof one);
  }

 private:
  void askLowLatency() {
    // USB adapters hold short replies for their latency timer; a pty or other driver refuses.
    serial_struct ss{};
    if (ioctl(fd_, TIOCGSERIAL, &ss) != 0) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd_, TIOCSSERIAL, &ss);
  }

  std::size_t markDead(std::size_t got) {
    dead_ = true;
    return got;
  }

  // Waits for `what` on the port until the limit. Returns the port's events (0 on timeout),
  // or -1 when interrupt() woke it.
  short waitFor(short what, Clock::time_point limit) {
    while (true) {
      pollfd fds[2] = {{fd_, what, 0}, {wake_, POLLIN, 0}};
      const int left = msUntil(limit);
      const timespec ts{left / 1000, static_cast<long>(left % 1000) * 1000000L};
      const int r = portCalls().ppoll(fds, 2, &ts, nullptr);
      if (interrupted_.load()) return -1;
      if (r < 0 && errno == EINTR) {
        if (left == 0) return 0;
        continue;
      }
      if (r < 0) return POLLERR;  // the wait itself failed: nothing more will come
      if (fds[1].revents != 0) return -1;
      if (r <= 0) return 0;
      return fds[0].revents;
    }
  }

  const int fd_;
  const int wake_;
  const bool pty_;
  Timeouts timeouts_{};
  std::atomic<bool> dead_{false};  // read on other threads through gone()
  std::atomic<bool> interrupted_{false};
};

// Fails with the system's reason for it, for the faces to show beside their own message.
OpenFailure refuse(int err, int fd = -1, int wake = -1) {
  if (wake >= 0) close(wake);
  if (fd >= 0) {
    flock(fd, LOCK_UN);
    close(fd);
  }
  return {err == EBUSY                    ? OpenFailureKind::Busy
          : err == ENOTTY                 ? OpenFailureKind::NotAPort
          : err == EACCES || err == EPERM ? OpenFailureKind::NoPermission
                                          : OpenFailureKind::Other,
          std::strerror(err)};
}

OpenResult openPort(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno);
  if (!isatty(fd)) return refuse(ENOTTY, fd);
  // flock holds even against root, which TIOCEXCL does not stop; TIOCEXCL keeps out
  // programs that do not lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno, fd);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return refuse(errno, fd);
  if (portCalls().ioctl(fd, TIOCEXCL, nullptr) != 0) return refuse(errno, fd, wake);
  // A real port starts with empty queues; a pty still holds what its last user never read.
  tcflush(fd, TCIFLUSH);
  return std::make_unique<PosixSerialPort>(fd, wake);
}

}  // namespace

PortOpener systemPortOpener() { return withTraceFromEnvironment(withNetworkPorts(openPort)); }

}  // namespace quillet::link
