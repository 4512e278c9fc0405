// The raw TCP port: a receiver thread queues what the server sends, within the same bound as
// the RFC 2217 port, and the Port calls wait on it with the Win32 read timeouts kept here.
#include "link/tcp_port.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "link/received_bytes.h"
#include "link/tcp_socket.h"

namespace quillet::link {

namespace {

constexpr int kConnectMs = 5000;
constexpr int kReceivePollMs = 50;  // how soon the receiver notices shutdown() on every OS

class RawTcpPort final : public Port {
 public:
  RawTcpPort(std::string name, std::unique_ptr<TcpSocket> sock) : name_(std::move(name)), sock_(std::move(sock)) {
    receiver_ = std::thread([this] { receiveLoop(); });
  }

  ~RawTcpPort() override {
    {
      std::lock_guard lock(m_);
      closing_ = true;
      room_.notify_all();
    }
    sock_->shutdown();
    receiver_.join();
  }

  std::size_t queuePeak() const {
    std::lock_guard lock(m_);
    return peak_;
  }

  // The server's line settings are the ones that count; a live connection takes any.
  bool configure(const LineSettings&) override {
    std::lock_guard lock(m_);
    return !ended_ && !interrupted_;
  }

  bool setTimeouts(const Timeouts& t) override {
    std::lock_guard lock(m_);
    timeouts_ = t;
    return true;
  }

  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    std::unique_lock lock(m_);
    return takeReceived(lock, cv_, room_, rx_, timeouts_, interrupted_, ended_, dst, n);
  }

  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    {
      std::lock_guard lock(m_);
      if (interrupted_ || ended_) return 0;
    }
    // Not under m_: a server that waits for its own bytes to be read must not stop the reader.
    std::lock_guard sending(send_);
    std::string why;
    if (sock_->sendAll(src, n, &why)) return n;
    std::lock_guard lock(m_);
    endLocked(why);
    return 0;
  }

  // DTR does not travel over a raw socket. The operation carries on: a server that resets the
  // device when a client connects has done the same already; the message says what to set.
  void setDtr(bool raised) override {
    std::lock_guard lock(m_);
    if (dtrNoted_) return;
    dtrNoted_ = true;
    std::fprintf(stderr, "quillet: %s cannot %s DTR: set the server to pulse DTR on connect, or use rfc2217://\n",
                 name_.c_str(), raised ? "raise" : "lower");
  }

  // Only what is held here can be dropped; bytes still on the way arrive later.
  void purge() override {
    std::lock_guard lock(m_);
    rx_.clear();
    room_.notify_all();
  }

  void interrupt() override {
    std::lock_guard lock(m_);
    interrupted_ = true;
    cv_.notify_all();
  }

  // The server hung up: gone once what it sent before has been read.
  bool gone() override {
    std::lock_guard lock(m_);
    return ended_ && !closing_ && rx_.empty();
  }

 private:
  void endLocked(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    if (!closing_)
      std::fprintf(stderr, "quillet: %s: connection lost: %s\n", name_.c_str(),
                   why.empty() ? "the server closed the connection" : why.c_str());
    cv_.notify_all();
  }

  // Reads the socket only while the queue has room, and never more than the room: a full
  // queue leaves the bytes in the socket, where TCP's window makes the server wait.
  void receiveLoop() {
    std::uint8_t buf[4096];
    while (true) {
      std::size_t room = 0;
      {
        std::unique_lock lock(m_);
        room_.wait(lock, [&] { return closing_ || rx_.size() < kNetworkQueueBytes; });
        if (closing_) return;
        room = std::min(sizeof buf, kNetworkQueueBytes - rx_.size());
      }
      std::string why;
      const long r = sock_->receive(buf, room, kReceivePollMs, &why);
      if (r == 0) continue;
      std::lock_guard lock(m_);
      if (r < 0) {
        endLocked(why);
        return;
      }
      rx_.insert(rx_.end(), buf, buf + r);
      peak_ = std::max(peak_, rx_.size());
      cv_.notify_all();
    }
  }

  const std::string name_;
  const std::unique_ptr<TcpSocket> sock_;
  std::mutex send_;  // one sender at a time

  mutable std::mutex m_;  // everything below
  std::condition_variable cv_;    // bytes came, or the stream ended
  std::condition_variable room_;  // the queue has room again, or the port is closing
  std::deque<std::uint8_t> rx_;
  std::size_t peak_ = 0;  // the most rx_ ever held
  Timeouts timeouts_{};
  bool closing_ = false;
  bool ended_ = false;
  bool interrupted_ = false;
  bool dtrNoted_ = false;

  std::thread receiver_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<Port> openRawTcpPort(const std::string& name, const NetworkAddress& addr, std::string* why) {
  auto sock = connectTcp(addr.host, addr.port, kConnectMs, why);
  if (!sock) return nullptr;
  return std::make_unique<RawTcpPort>(name, std::move(sock));
}

std::size_t rawTcpQueuePeak(const Port& port) {
  const auto* raw = dynamic_cast<const RawTcpPort*>(&port);
  return raw ? raw->queuePeak() : 0;
}

}  // namespace quillet::link
