// TCP on BSD sockets: a non-blocking connect bounded by poll(), then plain blocking sends
// (bounded by SO_SNDTIMEO) and receives that wait in poll().
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/tcp_socket.h"

namespace quillet::link {

namespace {

// A blocking send waits at most this long; past it send() fails with EAGAIN, which sendAll reports
// as "send timed out".
constexpr int kSendTimeoutMs = 5000;

std::string reason(int err) { return std::strerror(err); }

class PosixTcpSocket final : public TcpSocket {
 public:
  explicit PosixTcpSocket(int fd) : fd_(fd) {}
  ~PosixTcpSocket() override { close(fd_); }

  // Waits up to waitMs in poll(), then reads what is there with MSG_DONTWAIT, so the call never
  // blocks past the wait. A timeout, EINTR or a spurious wakeup all give 0 bytes rather than an
  // error.
  std::variant<std::size_t, SocketError> receive(std::uint8_t* dst, std::size_t n, int waitMs) override {
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, waitMs);
    if (r < 0) {
      if (errno == EINTR) return std::size_t{0};
      return SocketError{reason(errno)};
    }
    if (r == 0) return std::size_t{0};
    const ssize_t got = recv(fd_, dst, n, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    // recv() returning 0 means the peer closed the connection, reported as a SocketError with no
    // reason text.
    if (got == 0) return SocketError{};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
    return SocketError{reason(errno)};
  }

  // Loops until all n bytes are sent, carrying on after partial sends. MSG_NOSIGNAL turns a closed
  // peer into an EPIPE error instead of a SIGPIPE.
  std::optional<SocketError> sendAll(const std::uint8_t* src, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = send(fd_, src + done, n - done, MSG_NOSIGNAL);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      return SocketError{r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "send timed out" : reason(errno)};
    }
    return std::nullopt;
  }

  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  const int fd_;
};

// Connects one address within the time left; the connected descriptor, or -1 with errno set.
int connectOne(const addrinfo& a, int timeoutMs) {
  // Non-blocking, so connect() returns EINPROGRESS at once and poll() can bound the wait.
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  int err = 0;
  if (connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, timeoutMs);
      socklen_t len = sizeof err;
      if (r == 0) err = ETIMEDOUT;
      else if (r < 0) err = errno;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  // Back to blocking, so sends are bounded by SO_SNDTIMEO while receive() bounds its own waits
  // with poll().
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Frames are small and answered one by one: never hold them back.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  const timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace

std::variant<std::unique_ptr<TcpSocket>, SocketError> connectTcp(const std::string& host, std::uint16_t port,
                                                                 int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV because the service is the decimal port string; AI_ADDRCONFIG skips families
  // with no configured local address.
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    return SocketError{rc == EAI_SYSTEM ? reason(errno) : gai_strerror(rc)};
  // Every address shares one deadline and gets only the time left. With timeoutMs 3000, a first
  // address that hangs uses it all, and the next iteration stops with ETIMEDOUT.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = -1;
  // Reported if no address was tried; otherwise err holds the last address's failure.
  int err = ECONNREFUSED;
  for (const addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      err = ETIMEDOUT;
      break;
    }
    fd = connectOne(*a, static_cast<int>(left.count()));
    if (fd < 0) err = errno;
  }
  freeaddrinfo(list);
  if (fd < 0) return SocketError{reason(err)};
  return std::make_unique<PosixTcpSocket>(fd);
}

}  // namespace quillet::link
