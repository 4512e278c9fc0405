// The raw TCP port: bytes pass through both ways untouched; line settings, DTR and purges
// stay here.
#include "link/tcp_port.h"

#include <cstdio>

#include "link/socket_port.h"

namespace quillet::link {

namespace {

class RawTcpPort final : public SocketPort {
 public:
  RawTcpPort(std::string name, std::unique_ptr<TcpSocket> sock) : SocketPort(std::move(name), std::move(sock)) {
    opened_ = true;
  }
  ~RawTcpPort() override { stop(); }

  // The server's line settings are the ones that count; a live connection takes any.
  bool configure(const LineSettings&) override {
    std::lock_guard lock(m_);
    return !ended_ && !interrupted_;
  }

  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    {
      std::lock_guard lock(m_);
      if (interrupted_ || ended_) return 0;
    }
    // Not under m_: a server that waits for its own bytes to be read must not stop the reader.
    std::lock_guard sending(send_);
    const auto failed = sock_->sendAll(src, n);
    if (!failed) return n;
    std::lock_guard lock(m_);
    endLocked(failed->reason);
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

 private:
  void receivedLocked(std::span<const std::uint8_t> bytes) override { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }

  std::mutex send_;        // one sender at a time
  bool dtrNoted_ = false;  // under m_
};

}  // namespace

OpenResult openRawTcpPort(const std::string& name, const NetworkAddress& addr) {
  return SocketPort::connect<RawTcpPort>(name, addr);
}

}  // namespace quillet::link
