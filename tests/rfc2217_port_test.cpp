// The network port against a small RFC 2217 server played by the test: what the server
// receives, what the port's reads return and when, DTR and purge with and without answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "link/rfc2217.h"
#include "tests/network_flood.h"
#include "tests/port_wait.h"
#include "tests/tcp_loopback.h"

namespace quillet::testing {
namespace {

using link::ByteVec;
using link::TelnetEvent;
using namespace link::telnet;
link::Timeouts readTimeouts(std::uint32_t interval, std::uint32_t constant) { return {interval, 0, constant, 100, 1000}; }

// One client at a time on 127.0.0.1: agrees to BINARY and COM-PORT-OPTION, answers the
// commands it is told to, and keeps what came.
struct Answers {
  bool control = true;        // answer SET-CONTROL
  ByteVec baudAnswer;         // answer SET-BAUDRATE with this rate instead of the one asked
  ByteVec beforePurgeAnswer;  // sent after a PURGE-DATA arrives, before its answer
  ByteVec afterPurgeAnswer;
};

class FakeServer {
 public:
  FakeServer() : FakeServer(Answers{}) {}
  explicit FakeServer(Answers answers) : answers_(std::move(answers)) {
    listen_ = listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    stop_.store(true);
    if (flooder_.joinable()) flooder_.join();
    thread_.join();
    hangUp();
    close(listen_);
  }

  std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Raw bytes to the client, Telnet framing and all.
  void sendRaw(const ByteVec& b) {
    std::lock_guard lock(m_);
    ::send(client_, b.data(), b.size(), MSG_NOSIGNAL);
  }
  void sendData(const ByteVec& b) { sendRaw(link::escapeData(b)); }
  // Sends `total` data bytes (byte k is k mod 256) as fast as the client takes them, on a
  // thread of its own, until they are out or the server stops; sent() counts them.
  void flood(std::size_t total) {
    flooder_ = std::thread([this, total] {
      int fd = -1;
      while (!stop_.load() && fd < 0) {
        {
          std::lock_guard lock(m_);
          fd = client_;
        }
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ByteVec chunk(8192);
      while (!stop_.load() && sent_.load() < total) {
        const std::size_t from = sent_.load();
        chunk.resize(std::min<std::size_t>(8192, total - from));
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(from + i);
        const ByteVec wire = link::escapeData(chunk);
        std::size_t done = 0;
        while (done < wire.size() && !stop_.load()) {
          pollfd p{fd, POLLOUT, 0};
          if (poll(&p, 1, 20) <= 0) continue;
          const ssize_t r = ::send(fd, wire.data() + done, wire.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
          if (r > 0) done += static_cast<std::size_t>(r);
        }
        sent_.fetch_add(chunk.size());
      }
    });
  }
  std::size_t sent() const { return sent_.load(); }

  void hangUp() {
    std::lock_guard lock(m_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }

  // Waits (bounded) until the client's data holds n bytes; returns what it holds.
  ByteVec data(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return data_.size() >= n; });
    return data_;
  }
  // The COM-PORT-OPTION commands so far, each as [command, value...].
  std::vector<ByteVec> commands() {
    std::lock_guard lock(m_);
    return commands_;
  }

 private:
  void serve() {
    pollfd l{listen_, POLLIN, 0};
    while (!stop_.load() && poll(&l, 1, 20) <= 0) {
    }
    if (stop_.load()) return;
    {
      std::lock_guard lock(m_);
      client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    sendRaw({IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY, IAC, DO, OPT_COM_PORT});
    link::TelnetDecoder dec;
    std::uint8_t buf[4096];
    while (!stop_.load()) {
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t r = recv(client_, buf, sizeof buf, 0);
      if (r <= 0) break;
      ByteVec got;
      std::vector<TelnetEvent> events;
      dec.feed({buf, static_cast<std::size_t>(r)}, got, events);
      for (const auto& e : events)
        if (e.kind == TelnetEvent::Kind::Subnegotiation && e.option == OPT_COM_PORT && !e.value.empty()) answer(e.value);
      std::lock_guard lock(m_);
      data_.insert(data_.end(), got.begin(), got.end());
      cv_.notify_all();
    }
    std::lock_guard lock(m_);
    close(client_);
    client_ = -1;
  }

  void answer(const ByteVec& command) {
    {
      std::lock_guard lock(m_);
      commands_.push_back(command);
    }
    const std::uint8_t c = command[0];
    ByteVec value(command.begin() + 1, command.end());
    if (c == SET_BAUDRATE && !answers_.baudAnswer.empty()) value = answers_.baudAnswer;
    const ByteVec reply = link::comPortCommand(static_cast<std::uint8_t>(c + SERVER_OFFSET), value);
    if (c == PURGE_DATA) {
      sendData(answers_.beforePurgeAnswer);
      sendRaw(reply);
      sendData(answers_.afterPurgeAnswer);
    } else if (c != SET_CONTROL || answers_.control) {
      sendRaw(reply);
    }
  }

  Answers answers_;
  int listen_ = -1;
  int port_ = 0;
  int client_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  ByteVec data_;
  std::vector<ByteVec> commands_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
  std::thread flooder_;
};

std::unique_ptr<link::Port> openConfigured(FakeServer& server, link::Timeouts t) {
  auto port = link::openNetworkPort(server.name());
  EXPECT_TRUE(port) << port.failure().text;
  if (!port || !port->configure({921600, 0, 8, 0})) return nullptr;
  port->setTimeouts(t);
  return port.take();
}

TEST(Rfc2217Port, AllByteValuesPassBothWaysUnchanged) {
  FakeServer server;
  auto port = openConfigured(server, readTimeouts(500, 2000));
  ASSERT_TRUE(port);
  ByteVec all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(port->write(all.data(), all.size()), all.size());
  EXPECT_EQ(server.data(256), all);
  server.sendData(all);
  ByteVec got(256);
  EXPECT_EQ(port->read(got.data(), got.size()), 256u);
  EXPECT_EQ(got, all);
  // The line settings went out as 921600 8N1, each answered.
  EXPECT_THAT(server.commands(), ::testing::ElementsAre(ByteVec{SET_BAUDRATE, 0x00, 0x0E, 0x10, 0x00}, ByteVec{SET_DATASIZE, 8},
                                                        ByteVec{SET_PARITY, 1}, ByteVec{SET_STOPSIZE, 1}));
}

TEST(Rfc2217Port, ReadsEndAsOnAWin32Port) {
  const struct {
    const char* name;
    std::size_t sent, asked;
    link::Timeouts timeouts;
    std::int64_t minMs, maxMs;
  } cases[] = {
      {"at the count", 10, 10, readTimeouts(1500, 5000), 0, 1000},
      {"at the total timeout", 0, 4, readTimeouts(10, 80), 75, 1000},
      {"at the interval after some bytes", 3, 10, readTimeouts(30, 5000), 25, 2000},
      {"at the total with some bytes and no interval", 3, 10, readTimeouts(0, 120), 115, 1500},
  };
  for (const auto& c : cases) {
    FakeServer server;
    auto port = openConfigured(server, c.timeouts);
    ASSERT_TRUE(port);
    ByteVec sent(c.sent);
    std::iota(sent.begin(), sent.end(), 0xF8);  // through 0xFF
    server.sendData(sent);
    ByteVec got(c.asked);
    const auto start = SteadyClock::now();
    got.resize(port->read(got.data(), got.size()));
    const auto elapsed = msSince(start);
    EXPECT_EQ(got, ByteVec(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(c.sent, c.asked)))) << c.name;
    EXPECT_GE(elapsed, c.minMs) << c.name;
    EXPECT_LE(elapsed, c.maxMs) << c.name;
  }
}

TEST(Rfc2217Port, ARateTheServerDidNotTakeIsRefused) {
  // The server keeps 115200 when asked for 4000000: the port cannot run at the device's rate.
  FakeServer server(Answers{.control = true, .baudAnswer = {0x00, 0x01, 0xC2, 0x00}, .beforePurgeAnswer = {}, .afterPurgeAnswer = {}});
  auto port = link::openNetworkPort(server.name());
  ASSERT_TRUE(port) << port.failure().text;
  EXPECT_FALSE(port->configure({4000000, 0, 8, 0}));
}

TEST(Rfc2217Port, DtrIsSentAndItsAnswerIsNotRequired) {
  for (const bool answered : {true, false}) {
    FakeServer server(Answers{.control = answered, .baudAnswer = {}, .beforePurgeAnswer = {}, .afterPurgeAnswer = {}});
    auto port = openConfigured(server, readTimeouts(0, 500));
    ASSERT_TRUE(port);
    port->setDtr(true);
    port->setDtr(false);
    const ByteVec request = {0x01, 0x81, 0x81};
    EXPECT_EQ(port->write(request.data(), request.size()), 3u) << answered;
    EXPECT_EQ(server.data(3), request) << answered;
    const auto cmds = server.commands();
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[4], (ByteVec{SET_CONTROL, CONTROL_DTR_ON}));
    EXPECT_EQ(cmds[5], (ByteVec{SET_CONTROL, CONTROL_DTR_OFF}));
  }
}

TEST(Rfc2217Port, PurgeDropsWhatCameBeforeTheServerPurged) {
  FakeServer server(Answers{.control = true, .baudAnswer = {}, .beforePurgeAnswer = {0xE1, 0xFF}, .afterPurgeAnswer = {0x24}});
  auto port = openConfigured(server, readTimeouts(0, 300));
  ASSERT_TRUE(port);
  server.sendData({0xD1, 0xD2});
  ByteVec got(1);
  ASSERT_EQ(port->read(got.data(), 1), 1u);  // the rest waits unread
  port->purge();
  got.assign(8, 0);
  got.resize(port->read(got.data(), got.size()));
  EXPECT_EQ(got, ByteVec{0x24});
  EXPECT_EQ(server.commands().back(), (ByteVec{PURGE_DATA, PURGE_BOTH}));
}

// A server that floods faster than the host reads: the port holds no more than a driver's
// queue, whatever the server has sent; the rest waits in TCP, and nothing is lost or reordered.
TEST(Rfc2217Port, AFloodingServerIsHeldBackAtTheQueueBound) {
  FakeServer server;
  auto port = openConfigured(server, readTimeouts(0, 2000));
  ASSERT_TRUE(port);
  // A slow reader.
  expectAFloodHeldBackAtTheQueueBound(server, *port, true);
}

// An answer that comes behind a full queue still gets through: here the server's refusal of
// the rate, which the port must see to refuse the rate itself.
TEST(Rfc2217Port, AnAnswerBehindAFullQueueIsStillRead) {
  FakeServer server(Answers{.control = true, .baudAnswer = {0x00, 0x01, 0xC2, 0x00}, .beforePurgeAnswer = {}, .afterPurgeAnswer = {}});
  auto port = link::openNetworkPort(server.name());
  ASSERT_TRUE(port) << port.failure().text;
  server.flood(32u << 20);
  waitForAFullQueue(*port);
  ASSERT_EQ(link::networkQueuePeak(*port), link::kNetworkQueueBytes);
  EXPECT_FALSE(port->configure({4000000, 0, 8, 0}));
  EXPECT_LE(link::networkQueuePeak(*port), link::kNetworkQueueBytes);
}

TEST(Rfc2217Port, ADroppedConnectionReadsAsAVanishedPort) {
  FakeServer server;
  auto port = openConfigured(server, readTimeouts(0, 5000));
  ASSERT_TRUE(port);
  ::testing::internal::CaptureStderr();
  server.sendData({0xA1, 0xFF});
  server.hangUp();
  ByteVec got(10);
  auto start = SteadyClock::now();
  got.resize(port->read(got.data(), got.size()));
  EXPECT_LT(msSince(start), 2500);
  EXPECT_EQ(got, (ByteVec{0xA1, 0xFF}));
  start = SteadyClock::now();
  EXPECT_EQ(port->read(got.data(), got.size()), 0u);
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(port->write(got.data(), 1), 0u);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(server.name() + ": connection lost"));
}

TEST(Rfc2217Port, InterruptWakesABlockedReadAndEndsLaterTransfers) {
  FakeServer server;
  auto port = openConfigured(server, readTimeouts(0, 10000));
  ASSERT_TRUE(port);
  ASSERT_NO_FATAL_FAILURE(expectInterruptWakesAWaitingRead(*port));
  server.sendData({0x01});
  std::uint8_t b = 0x42;
  EXPECT_EQ(port->read(&b, 1), 0u);
  EXPECT_EQ(port->write(&b, 1), 0u);
}

}  // namespace
}  // namespace quillet::testing
