// What both network ports are made of: a receiver thread queues what the server sends, within
// kNetworkQueueBytes, and the Port calls wait on that queue with the Win32 read timeouts kept
// here. What the stream carries besides data, and how line settings, DTR and purges travel (if
// at all), is each port's own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "link/port.h"
#include "link/rfc2217.h"
#include "link/tcp_socket.h"

namespace quillet::link {

inline constexpr int kNetworkConnectMs = 5000;

class SocketPort : public Port {
 public:
  // Connects to addr and starts a P (name, socket) on the stream; why not when it cannot.
  template <std::derived_from<SocketPort> P>
  static OpenResult connect(const std::string& name, const NetworkAddress& addr) {
    auto sock = connectTcp(addr.host, addr.port, kNetworkConnectMs);
    if (auto* failed = std::get_if<SocketError>(&sock)) return OpenFailure{OpenFailureKind::Other, failed->reason};
    auto port = std::make_unique<P>(name, std::get<std::unique_ptr<TcpSocket>>(std::move(sock)));
    port->start();
    return port;
  }

  ~SocketPort() override;

  // The most received bytes the queue has held at once.
  std::size_t queuePeak() const;

  bool setTimeouts(const Timeouts& t) override;
  std::size_t read(std::uint8_t* dst, std::size_t n) override;
  void interrupt() override;
  // The server hung up: gone once what it sent before has been read.
  bool gone() override;

 protected:
  SocketPort(std::string name, std::unique_ptr<TcpSocket> sock);

  // Stops the receiver; a subclass's destructor calls it first, while everything the receiver
  // reaches still exists.
  void stop();
  // The stream ended (why: the system's reason, empty when the server closed it); said on
  // stderr once the port is open, unless it is closing.
  void endLocked(const std::string& why);

  // With m_ held: what came from the socket; its data goes into rx_.
  virtual void receivedLocked(std::span<const std::uint8_t> bytes) = 0;
  // With m_ held: whether the receiver reads on past a full queue.
  virtual bool readsPastFullLocked() const { return false; }

  const std::string name_;  // how messages call the port
  const std::unique_ptr<TcpSocket> sock_;

  mutable std::mutex m_;          // everything below, and the socket's send side where a port says so
  std::condition_variable cv_;    // bytes or answers came, or the stream ended, or an interrupt
  std::condition_variable room_;  // the queue has room again, or the port is closing
  std::deque<std::uint8_t> rx_;
  bool ended_ = false;
  bool interrupted_ = false;
  bool opened_ = false;  // from now on a lost connection is reported
  std::string lostReason_;

 private:
  void start();
  void receiveLoop();

  std::atomic<bool> closing_{false};
  Timeouts timeouts_{};   // under m_
  std::size_t peak_ = 0;  // under m_: the most rx_ ever held
  std::thread receiver_;
};

}  // namespace quillet::link
