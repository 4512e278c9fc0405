/*
 * Serves a port over a TCP socket. start spawns receiveLoop, which feeds received bytes through
 * the subclass's receivedLocked into rx_, while read drains rx_ through takeReceived. Both sides
 * share m_: cv_ signals new data or the end, and room_ signals free space or shutdown. endLocked
 * records a lost connection only once, and stop must join the receiver before members go away.
 */
#include "link/socket_port.h"

#include <algorithm>
#include <cstdio>

#include "link/received_bytes.h"

namespace quillet::link {

namespace {
constexpr int kReceivePollMs = 50;  // how soon the receiver notices shutdown() on every OS
}  // namespace

SocketPort::SocketPort(std::string name, std::unique_ptr<TcpSocket> sock)
    : name_(std::move(name)), sock_(std::move(sock)) {}

SocketPort::~SocketPort() { stop(); }

void SocketPort::start() {
  // The thread uses this object, so stop must join it before destruction; the destructors call
  // stop for that reason.
  receiver_ = std::thread([this] { receiveLoop(); });
}

void SocketPort::stop() {
  if (!receiver_.joinable()) return;
  {
    std::lock_guard lock(m_);
    // closing_ is set under m_ with room_ notified, so a receiver waiting for space wakes. Its
    // receive also polls every kReceivePollMs, so it notices within that time. A second stop
    // returns at once.
    closing_.store(true);
    room_.notify_all();
  }
  sock_->shutdown();
  receiver_.join();
}

std::size_t SocketPort::queuePeak() const {
  std::lock_guard lock(m_);
  return peak_;
}

bool SocketPort::setTimeouts(const Timeouts& t) {
  std::lock_guard lock(m_);
  timeouts_ = t;
  return true;
}

std::size_t SocketPort::read(std::uint8_t* dst, std::size_t n) {
  std::unique_lock lock(m_);
  return takeReceived(lock, cv_, room_, rx_, timeouts_, interrupted_, ended_, dst, n);
}

void SocketPort::interrupt() {
  std::lock_guard lock(m_);
  interrupted_ = true;
  cv_.notify_all();
}

bool SocketPort::gone() {
  std::lock_guard lock(m_);
  // True only when an opened port lost its connection outside stop and the reader has taken
  // everything queued.
  return opened_ && ended_ && !closing_.load() && rx_.empty();
}

void SocketPort::endLocked(const std::string& why) {
  // The first reason wins; later errors are ignored.
  if (ended_) return;
  ended_ = true;
  lostReason_ = why.empty() ? "the server closed the connection" : why;
  if (opened_ && !closing_.load()) std::fprintf(stderr, "quillet: %s: connection lost: %s\n", name_.c_str(), lostReason_.c_str());
  cv_.notify_all();
}

// Reads the socket only while the queue has room, and never more than the room: a full queue
// leaves the bytes in the socket, where TCP's window makes the server wait (unless the port
// reads past it).
void SocketPort::receiveLoop() {
  std::uint8_t buf[4096];
  while (!closing_.load()) {
    std::size_t room = 0;
    {
      std::unique_lock lock(m_);
      room_.wait(lock, [&] { return closing_.load() || rx_.size() < kNetworkQueueBytes || readsPastFullLocked(); });
      if (closing_.load()) return;
      // When there is room, it reads no more than the room: with the queue 1000 bytes below its
      // limit, room is 1000. When reading past full, it reads a whole buffer.
      room = rx_.size() < kNetworkQueueBytes ? std::min(sizeof buf, kNetworkQueueBytes - rx_.size()) : sizeof buf;
    }
    const auto got = sock_->receive(buf, room, kReceivePollMs);
    const auto* count = std::get_if<std::size_t>(&got);
    // A zero count means the poll timed out; the loop then checks closing_ again.
    if (count && *count == 0) continue;
    std::lock_guard lock(m_);
    if (!count) {
      endLocked(std::get<SocketError>(got).reason);
      return;
    }
    receivedLocked({buf, *count});
    peak_ = std::max(peak_, rx_.size());
    cv_.notify_all();
  }
}

std::size_t networkQueuePeak(const Port& port) {
  // Returns 0 for ports that are not socket-based.
  const auto* net = dynamic_cast<const SocketPort*>(&port);
  return net ? net->queuePeak() : 0;
}

PortOpener withNetworkPorts(PortOpener local) {
  return [local = std::move(local)](const std::string& path) -> OpenResult {
    if (!isNetworkPortName(path)) return local(path);
    return openNetworkPort(path);
  };
}

}  // namespace quillet::link
