// The RFC 2217 port: its receiver turns the Telnet stream into data and answers; line
// settings, DTR and purges go to the server as COM-PORT-OPTION commands.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "link/rfc2217.h"
#include "link/socket_port.h"
#include "link/tcp_port.h"

namespace quillet::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace telnet;

constexpr int kNegotiateMs = 3000;
constexpr int kRenegotiateMs = 500;  // unanswered requests go out again this often
// A server confirms line settings, DTR and purges; ser2net on a pty never confirms a DTR
// change, so these waits are short and never required.
constexpr int kLineAckMs = 1000;
constexpr int kAckMs = 100;

class Rfc2217Port final : public SocketPort {
 public:
  Rfc2217Port(std::string name, std::unique_ptr<TcpSocket> sock) : SocketPort(std::move(name), std::move(sock)) {}
  ~Rfc2217Port() override { stop(); }

  // Negotiates the options; the reason when the server will not serve a port.
  std::optional<std::string> negotiate() {
    std::unique_lock lock(m_);
    const Awaiting awaiting(*this);
    if (!sendLocked(options_.start())) return lostReason_;
    const auto deadline = Clock::now() + milliseconds(kNegotiateMs);
    const auto answered = [&] { return options_.ready() || options_.settled() || ended_; };
    while (!cv_.wait_until(lock, std::min(deadline, Clock::now() + milliseconds(kRenegotiateMs)), answered) &&
           Clock::now() < deadline)
      sendLocked(options_.repeatPending());
    if (options_.ready()) {
      opened_ = true;
      return std::nullopt;
    }
    if (ended_) return lostReason_.empty() ? "the server closed the connection" : lostReason_;
    if (!options_.settled()) return "no Telnet answer from the server (not an RFC 2217 port)";
    return options_.refusal();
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

  bool readsPastFullLocked() const override { return awaiting_ > 0; }

  // Sends with m_ held, so commands and data leave in the order they were made.
  bool sendLocked(const ByteVec& bytes) {
    if (ended_) return false;
    const auto failed = sock_->sendAll(bytes.data(), bytes.size());
    if (!failed) return true;
    endLocked(failed->reason);
    return false;
  }

  // Data never outgrows its escaped form, so what was read within the room fits the queue.
  void receivedLocked(std::span<const std::uint8_t> bytes) override {
    data_.clear();
    events_.clear();
    decoder_.feed(bytes, data_, events_);
    for (const TelnetEvent& e : events_) onEvent(e);
    // Only while an answer is awaited can more come than fits: the rest is dropped, as a
    // local driver drops what overruns its queue.
    const std::size_t fit = std::min(data_.size(), kNetworkQueueBytes - std::min(kNetworkQueueBytes, rx_.size()));
    if (!discarding_) rx_.insert(rx_.end(), data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(fit));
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

  // Under m_, as the base's state.
  TelnetDecoder decoder_;
  TelnetOptions options_;
  ByteVec data_;                     // the receiver's: one chunk's data
  std::vector<TelnetEvent> events_;  // and its commands
  int awaiting_ = 0;                 // answers being waited for
  bool discarding_ = false;
  int lineAcks_ = 0;
  std::optional<std::uint32_t> baudAnswer_;
  int controlAcks_ = 0;
  int purgeAcks_ = 0;
};

}  // namespace

OpenResult openNetworkPort(const std::string& name) {
  const auto addr = parseNetworkPortName(name);
  if (!addr)
    return OpenFailure{OpenFailureKind::Other,
                       std::string("not a port name of the form ") + (name.find("://") == 3 ? "tcp" : "rfc2217") + "://host:port"};
  if (addr->raw) return openRawTcpPort(name, *addr);
  OpenResult opened = SocketPort::connect<Rfc2217Port>(name, *addr);
  if (!opened) return opened;
  if (auto refusal = static_cast<Rfc2217Port&>(*opened).negotiate()) return OpenFailure{OpenFailureKind::Other, *refusal};
  return opened;
}

}  // namespace quillet::link
