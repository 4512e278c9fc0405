// The raw TCP port against a server played by the test: bytes pass both ways untouched, the
// settings a raw socket cannot carry are said, not sent, and a flooding or closing server is
// held to the same bounds as an RFC 2217 one.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "link/rfc2217.h"
#include "tests/network_flood.h"
#include "tests/port_wait.h"
#include "tests/tcp_loopback.h"

namespace quillet::testing {
namespace {

using link::ByteVec;
using ::testing::HasSubstr;
// One client on 127.0.0.1, accepted on a thread of its own.
class RawServer {
 public:
  RawServer() {
    listen_ = listenOnLoopback(&port_);
    acceptor_ = std::thread([this] {
      pollfd l{listen_, POLLIN, 0};
      while (!stop_.load() && poll(&l, 1, 20) <= 0) {
      }
      if (!stop_.load()) client_.store(accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC));
    });
  }
  ~RawServer() {
    stop_.store(true);
    acceptor_.join();
    if (flooder_.joinable()) flooder_.join();
    hangUp();
    close(listen_);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  // The accepted client, once there is one (-1 if none came within seconds).
  int client() {
    for (int i = 0; i < 500 && client_.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client_.load();
  }
  void send(const ByteVec& b) { ::send(client(), b.data(), b.size(), MSG_NOSIGNAL); }
  // Everything the client sent until it has been quiet for a moment.
  ByteVec received() {
    ByteVec out;
    std::uint8_t buf[4096];
    pollfd p{client(), POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
      const ssize_t r = recv(p.fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // Sends `total` bytes (byte k is k mod 256) as fast as the client takes them.
  void flood(std::size_t total) {
    const int fd = client();
    flooder_ = std::thread([this, fd, total] {
      std::uint8_t buf[4096];
      while (!stop_.load() && sent_.load() < total) {
        for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<std::uint8_t>(sent_.load() + i);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t r = ::send(fd, buf, std::min(sizeof buf, total - sent_.load()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) sent_ += static_cast<std::size_t>(r);
      }
    });
  }
  std::size_t sent() const { return sent_.load(); }
  void hangUp() {
    const int fd = client_.exchange(-1);
    if (fd >= 0) close(fd);
  }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::atomic<int> client_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread acceptor_;
  std::thread flooder_;
};

std::unique_ptr<link::Port> openRaw(RawServer& server, std::uint32_t readMs) {
  auto port = link::openNetworkPort(server.name());
  EXPECT_TRUE(port) << port.failure().text;
  if (port) port->setTimeouts({0, 0, readMs, 100, 1000});
  return port.take();
}

// What the device sees is what the host wrote, 0xFF and Telnet's IAC sequences included; the
// line settings and purges succeed without a byte, and DTR is said once on stderr, not sent.
TEST(TcpPort, BytesPassUntouchedAndDtrIsSaidNotSent) {
  RawServer server;
  auto port = openRaw(server, 500);
  ASSERT_TRUE(port);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(port->configure({921600, 0, 8, 0}));
  port->setDtr(true);
  port->setDtr(false);
  port->setDtr(true);
  port->purge();
  const ByteVec request = {0x01, 0xFF, 0xFF, 0xFB, 0x2C, 0x00};
  EXPECT_EQ(port->write(request.data(), request.size()), request.size());
  EXPECT_EQ(server.received(), request);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "quillet: " + server.name() +
                     " cannot raise DTR: set the server to pulse DTR on connect, or use rfc2217://\n");

  server.send({0x24, 0xFF, 0xFD, 0x00});
  ByteVec got(4);
  EXPECT_EQ(port->read(got.data(), got.size()), 4u);
  EXPECT_EQ(got, (ByteVec{0x24, 0xFF, 0xFD, 0x00}));
}

// A server that floods faster than the host reads: the port holds no more than an RFC 2217
// port would, the rest waits in TCP, and nothing is lost or reordered.
TEST(TcpPort, AFloodingServerIsHeldBackAtTheQueueBound) {
  RawServer server;
  auto port = openRaw(server, 2000);
  ASSERT_TRUE(port);
  expectAFloodHeldBackAtTheQueueBound(server, *port, false);
}

// A server that closes: what it sent before is still read, then the port is gone, reads come
// back empty at once and writes fail, as on a vanished local port, and stderr says why.
TEST(TcpPort, AClosingServerReadsAsAVanishedPort) {
  RawServer server;
  auto port = openRaw(server, 5000);
  ASSERT_TRUE(port);
  ::testing::internal::CaptureStderr();
  server.send({0xA1, 0xFF});
  EXPECT_FALSE(port->gone());
  server.hangUp();
  ByteVec got(10);
  auto start = SteadyClock::now();
  got.resize(port->read(got.data(), got.size()));
  EXPECT_LT(msSince(start), 2500);
  EXPECT_EQ(got, (ByteVec{0xA1, 0xFF}));
  EXPECT_TRUE(port->gone());
  start = SteadyClock::now();
  EXPECT_EQ(port->read(got.data(), got.size()), 0u);
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(port->write(got.data(), 1), 0u);
  EXPECT_FALSE(port->configure({921600, 0, 8, 0}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(server.name() + ": connection lost"));
}

}  // namespace
}  // namespace quillet::testing
