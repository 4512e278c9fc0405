// The RFC 2217 port: one receiver thread turns the Telnet stream into data and answers,
// and the Port calls wait on it with the Win32 read timeouts kept here, locally.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "link/rfc2217.h"
#include "link/tcp_port.h"
#include "link/received_bytes.h"
#include "link/tcp_socket.h"

namespace quillet::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace telnet;

constexpr int kConnectMs = 5000;
constexpr int kNegotiateMs = 3000;
constexpr int kRenegotiateMs = 500;  // unanswered requests go out again this often
// A server confirms line settings, DTR and purges; ser2net on a pty never confirms a DTR
// change, so these waits are short and never required.
constexpr int kLineAckMs = 1000;
constexpr int kAckMs = 100;
constexpr int kReceivePollMs = 50;  // how soon the receiver notices shutdown() on every OS

class Rfc2217Port final : public Port {
 public:
  Rfc2217Port(std::string name, std::unique_ptr<TcpSocket> sock) : name_(std::move(name)), sock_(std::move(sock)) {
    receiver_ = std::thread([this] { receiveLoop(); });
  }

  ~Rfc2217Port() override {
    {
      std::lock_guard lock(m_);
      closing_.store(true);
      room_.notify_all();
    }
    sock_->shutdown();
    receiver_.join();
  }

  std::size_t queuePeak() const {
    std::lock_guard lock(m_);
    return peak_;
  }

  // Negotiates the options; false with the reason when the server will not serve a port.
  bool negotiate(std::string* why) {
    std::unique_lock lock(m_);
    const Awaiting awaiting(*this);
    if (!sendLocked(options_.start())) {
      *why = lostReason_;
      return false;
    }
    const auto deadline = Clock::now() + milliseconds(kNegotiateMs);
    const auto answered = [&] { return options_.ready() || options_.settled() || ended_; };
    while (!cv_.wait_until(lock, std::min(deadline, Clock::now() + milliseconds(kRenegotiateMs)), answered) &&
           Clock::now() < deadline)
      sendLocked(options_.repeatPending());
    if (options_.ready()) return opened_ = true;
    if (ended_) *why = lostReason_.empty() ? "the server closed the connection" : lostReason_;
    else if (!options_.settled()) *why = "no Telnet answer from the server (not an RFC 2217 port)";
    else *why = options_.refusal();
    return false;
  }

  bool configure(const LineSettings& line) override {
    const auto commands = lineSettingsCommands(line);
    if (!commands) return false;
    std::unique_lock lock(m_);
    const int before = lineAcks_;
    baudAnswer_.reset();
    if (!sendLocked(*commands)) return false;
    const Awaiting awaiting(*this);
    cv_.wait_for(lock, milliseconds(kLineAckMs), [&] { return lineAcks_ - before >= 4 || ended_ || interrupted_; });
    // A server answers with the rate the port really took: another one is a rate it refused,
    // as a local port refuses it.
    if (baudAnswer_ && *baudAnswer_ != line.baud) return false;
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
    std::unique_lock lock(m_);
    if (interrupted_ || ended_) return 0;
    return sendLocked(escapeData({src, n})) ? n : 0;
  }

  void setDtr(bool raised) override {
    const std::uint8_t value[] = {raised ? CONTROL_DTR_ON : CONTROL_DTR_OFF};
    std::unique_lock lock(m_);
    const int before = controlAcks_;
    if (!sendLocked(comPortCommand(SET_CONTROL, value))) return;
    const Awaiting awaiting(*this);
    cv_.wait_for(lock, milliseconds(kAckMs), [&] { return controlAcks_ != before || ended_ || interrupted_; });
  }

  void purge() override {
    // Data that was on its way before the server purged is dropped up to its answer.
    const std::uint8_t value[] = {PURGE_BOTH};
    std::unique_lock lock(m_);
    rx_.clear();
    room_.notify_all();
    const int before = purgeAcks_;
    discarding_ = true;
    if (sendLocked(comPortCommand(PURGE_DATA, value)))
      cv_.wait_for(lock, milliseconds(kAckMs), [&] { return purgeAcks_ != before || ended_ || interrupted_; });
    discarding_ = false;
  }

  void interrupt() override {
    std::lock_guard lock(m_);
    interrupted_ = true;
    cv_.notify_all();
  }

  // The server hung up: gone once what it sent before has been read.
  bool gone() override {
    std::lock_guard lock(m_);
    return opened_ && ended_ && rx_.empty();
  }

 private:
  // While one lives (with m_ held), the receiver reads on past a full queue: the server's
  // answer may be queued in TCP behind data that nobody reads while the answer is awaited.
  struct Awaiting {
    explicit Awaiting(Rfc2217Port& p) : port(p) {
      ++port.awaiting_;
      port.room_.notify_all();
    }
    ~Awaiting() { --port.awaiting_; }
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;
    Rfc2217Port& port;
  };

  // Sends with m_ held, so commands and data leave in the order they were made.
  bool sendLocked(const ByteVec& bytes) {
    if (ended_) return false;
    std::string why;
    if (sock_->sendAll(bytes.data(), bytes.size(), &why)) return true;
    endLocked(why);
    return false;
  }

  void endLocked(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    lostReason_ = why.empty() ? "the server closed the connection" : why;
    if (opened_ && !closing_.load()) std::fprintf(stderr, "quillet: %s: connection lost: %s\n", name_.c_str(), lostReason_.c_str());
    cv_.notify_all();
  }

  // Reads the socket only while the queue has room, and never more than the room: data never
  // outgrows its escaped form, so the queue stays within kNetworkQueueBytes. A full queue
  // leaves the bytes in the socket, where TCP's window makes the server wait, unless an
  // answer is awaited (see Awaiting).
  void receiveLoop() {
    std::uint8_t buf[4096];
    ByteVec data;
    std::vector<TelnetEvent> events;
    while (!closing_.load()) {
      std::size_t room = 0;
      {
        std::unique_lock lock(m_);
        room_.wait(lock, [&] { return closing_.load() || rx_.size() < kNetworkQueueBytes || awaiting_ > 0; });
        if (closing_.load()) return;
        room = rx_.size() < kNetworkQueueBytes ? std::min(sizeof buf, kNetworkQueueBytes - rx_.size()) : sizeof buf;
      }
      std::string why;
      const long r = sock_->receive(buf, room, kReceivePollMs, &why);
      if (r == 0) continue;
      std::lock_guard lock(m_);
      if (r < 0) {
        endLocked(why);
        return;
      }
      data.clear();
      events.clear();
      decoder_.feed({buf, static_cast<std::size_t>(r)}, data, events);
      for (const TelnetEvent& e : events) onEvent(e);
      // Only while an answer is awaited can more come than fits: the rest is dropped, as a
      // local driver drops what overruns its queue.
      const std::size_t fit = std::min(data.size(), kNetworkQueueBytes - std::min(kNetworkQueueBytes, rx_.size()));
      if (!discarding_) rx_.insert(rx_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(fit));
      peak_ = std::max(peak_, rx_.size());
      cv_.notify_all();
    }
  }

  void onEvent(const TelnetEvent& e) {
    if (e.kind == TelnetEvent::Kind::Negotiation) {
      sendLocked(options_.onNegotiation(e.verb, e.option));
      return;
    }
    if (e.option != OPT_COM_PORT || e.value.empty()) return;
    switch (e.value[0]) {
      case SERVER_OFFSET + SET_BAUDRATE:
        if (e.value.size() == 5)
          baudAnswer_ = std::uint32_t{e.value[1]} << 24 | std::uint32_t{e.value[2]} << 16 | std::uint32_t{e.value[3]} << 8 | e.value[4];
        ++lineAcks_;
        break;
      case SERVER_OFFSET + SET_DATASIZE:
      case SERVER_OFFSET + SET_PARITY:
      case SERVER_OFFSET + SET_STOPSIZE: ++lineAcks_; break;
      case SERVER_OFFSET + SET_CONTROL: ++controlAcks_; break;
      case SERVER_OFFSET + PURGE_DATA:
        ++purgeAcks_;
        if (discarding_) rx_.clear();  // a late answer must not drop what came after the wait
        room_.notify_all();
        discarding_ = false;
        break;
      default: break;  // modem and line state notices: nothing here uses them
    }
  }

  const std::string name_;
  const std::unique_ptr<TcpSocket> sock_;
  std::atomic<bool> closing_{false};

  mutable std::mutex m_;  // everything below, and the socket's send side
  std::condition_variable cv_;
  std::condition_variable room_;  // the queue has room again, or the port is closing
  TelnetDecoder decoder_;
  TelnetOptions options_;
  std::deque<std::uint8_t> rx_;
  std::size_t peak_ = 0;  // the most rx_ ever held
  int awaiting_ = 0;      // answers being waited for
  Timeouts timeouts_{};
  bool ended_ = false;
  bool interrupted_ = false;
  bool discarding_ = false;
  bool opened_ = false;  // negotiated: from now on a lost connection is reported
  std::string lostReason_;
  int lineAcks_ = 0;
  std::optional<std::uint32_t> baudAnswer_;
  int controlAcks_ = 0;
  int purgeAcks_ = 0;

  std::thread receiver_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<Port> openNetworkPort(const std::string& name, std::string* why) {
  const auto addr = parseNetworkPortName(name);
  if (!addr) {
    *why = std::string("not a port name of the form ") + (name.find("://") == 3 ? "tcp" : "rfc2217") + "://host:port";
    return nullptr;
  }
  if (addr->raw) return openRawTcpPort(name, *addr, why);
  auto sock = connectTcp(addr->host, addr->port, kConnectMs, why);
  if (!sock) return nullptr;
  auto port = std::make_unique<Rfc2217Port>(name, std::move(sock));
  if (!port->negotiate(why)) return nullptr;
  return port;
}

std::size_t networkQueuePeak(const Port& port) {
  const auto* net = dynamic_cast<const Rfc2217Port*>(&port);
  return net ? net->queuePeak() : rawTcpQueuePeak(port);
}

PortOpener withNetworkPorts(PortOpener local) {
  return [local = std::move(local)](const std::string& path) -> std::unique_ptr<Port> {
    if (!isNetworkPortName(path)) return local(path);
    std::string why;
    auto port = openNetworkPort(path, &why);
    if (!port) setOpenFailure(why);
    return port;
  };
}

}  // namespace quillet::link
