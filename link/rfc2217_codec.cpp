// The Telnet / COM-PORT-OPTION byte layer: no sockets, no clocks.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <tuple>

#include "link/rfc2217.h"

namespace quillet::link {

using namespace telnet;

// Every IAC byte is sent twice so the decoder on the other side reads it as data and not as a
// command start; for example {0x41, IAC} becomes {0x41, IAC, IAC}. The reserve assumes about one
// byte in eight will need doubling.
ByteVec escapeData(std::span<const std::uint8_t> data) {
  ByteVec out;
  out.reserve(data.size() + data.size() / 8);
  for (const std::uint8_t b : data) {
    out.push_back(b);
    if (b == IAC) out.push_back(IAC);
  }
  return out;
}

// Builds a three-byte request or reply such as IAC WILL option; TelnetOptions uses it for its own
// requests and for its answers.
ByteVec negotiation(std::uint8_t verb, std::uint8_t option) { return {IAC, verb, option}; }

// Frames one COM-PORT-OPTION command as IAC SB option command, then the escaped value, then IAC
// SE. The value must be escaped because a byte of a baud rate can equal IAC and would otherwise
// end the frame early.
ByteVec comPortCommand(std::uint8_t command, std::span<const std::uint8_t> value) {
  ByteVec out = {IAC, SB, OPT_COM_PORT, command};
  const ByteVec v = escapeData(value);
  out.insert(out.end(), v.begin(), v.end());
  out.push_back(IAC);
  out.push_back(SE);
  return out;
}

// Every field is checked before anything is built, so an invalid setting sends nothing rather than
// part of a setting.
std::optional<ByteVec> lineSettingsCommands(const LineSettings& line) {
  // COM-PORT-OPTION numbers parity 1..5 (none, odd, even, mark, space): Win32's plus one;
  // stop sizes 1 = one, 2 = two, 3 = one and a half.
  static constexpr std::uint8_t kStopSize[] = {1, 3, 2};
  // These bounds also keep the lookups in range: stopBits 0..2 indexes the three entries of
  // kStopSize, and parity 0..4 becomes 1..5.
  if (line.byteSize < 5 || line.byteSize > 8 || line.parity > 4 || line.stopBits > 2 || line.baud == 0)
    return std::nullopt;
  // The rate goes out big-endian: 115200 (0x0001C200) is sent as 00 01 C2 00.
  const std::uint8_t baud[] = {static_cast<std::uint8_t>(line.baud >> 24), static_cast<std::uint8_t>(line.baud >> 16),
                               static_cast<std::uint8_t>(line.baud >> 8), static_cast<std::uint8_t>(line.baud)};
  const std::uint8_t size[] = {line.byteSize};
  const std::uint8_t parity[] = {static_cast<std::uint8_t>(line.parity + 1)};
  const std::uint8_t stop[] = {kStopSize[line.stopBits]};
  ByteVec out;
  // Joins the four commands in this order: baud, data size, parity, stop size. The port's
  // configure waits for four server answers to them.
  for (const ByteVec& part : {comPortCommand(SET_BAUDRATE, baud), comPortCommand(SET_DATASIZE, size),
                              comPortCommand(SET_PARITY, parity), comPortCommand(SET_STOPSIZE, stop)})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Runs a byte-at-a-time state machine whose state_ persists across calls, so a command split over
// two reads is still decoded. Data bytes and events are appended to the caller's vectors, which
// are not cleared here.
void TelnetDecoder::feed(std::span<const std::uint8_t> in, ByteVec& data, std::vector<TelnetEvent>& events) {
  for (const std::uint8_t b : in) {
    switch (state_) {
      case State::Data:
        if (b == IAC) state_ = State::Iac;
        else data.push_back(b);
        break;
      case State::Iac:
        // A doubled IAC stands for one data byte.
        if (b == IAC) {
          data.push_back(IAC);
          state_ = State::Data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == SB) {
          state_ = State::SbOption;
        } else {
          state_ = State::Data;  // NOP, GA, data mark, break...: nothing for a serial line
        }
        break;
      case State::Verb:
        // A negotiation event carries the verb and the option byte, with an empty value.
        events.push_back({TelnetEvent::Kind::Negotiation, verb_, b, {}});
        state_ = State::Data;
        break;
      case State::SbOption:
        // The first byte after SB names the option, and any earlier subnegotiation content is
        // discarded.
        sbOption_ = b;
        sb_.clear();
        state_ = State::Sb;
        break;
      case State::Sb:
        if (b == IAC) state_ = State::SbIac;
        else if (sb_.size() < kSbLimit) sb_.push_back(b);
        break;
      case State::SbIac:
        if (b == IAC) {
          if (sb_.size() < kSbLimit) sb_.push_back(IAC);
          state_ = State::Sb;
          break;
        }
        // The event is emitted for any non-IAC byte after IAC, so a proper SE and a broken ending
        // both report what was gathered.
        events.push_back({TelnetEvent::Kind::Subnegotiation, 0, sbOption_, sb_});
        sb_.clear();
        state_ = State::Data;
        // Anything but SE ends a broken subnegotiation and is taken as the command it is.
        if (b != SE) {
          // The byte is replayed as if it followed a fresh IAC. For example, IAC SB opt x IAC WILL
          // y yields the subnegotiation event and then a WILL event for option y.
          state_ = State::Iac;
          const std::uint8_t again[] = {b};
          feed(again, data, events);
        }
        break;
    }
  }
}

// These are the options this side agrees to perform when the server sends DO. acceptRemote lists
// those it lets the server perform.
bool TelnetOptions::acceptLocal(std::uint8_t option) {
  return option == OPT_BINARY || option == OPT_COM_PORT || option == OPT_SGA;
}
bool TelnetOptions::acceptRemote(std::uint8_t option) { return option == OPT_BINARY || option == OPT_SGA; }

// Requests BINARY both ways and COM-PORT for this side. A request is skipped when its side is
// already on, and each sent request is marked asked so that the server's answer is not answered
// again.
ByteVec TelnetOptions::start() {
  // The server may have offered some already.
  ByteVec out;
  const auto ask = [&](Side& side, std::uint8_t verb, std::uint8_t option) {
    if (side.on) return;
    side.asked = true;
    const ByteVec n = negotiation(verb, option);
    out.insert(out.end(), n.begin(), n.end());
  };
  ask(local_[OPT_BINARY], WILL, OPT_BINARY);
  ask(remote_[OPT_BINARY], DO, OPT_BINARY);
  ask(local_[OPT_COM_PORT], WILL, OPT_COM_PORT);
  return out;
}

// Resends only requests still marked asked. onNegotiation clears that mark on any answer, so the
// result is empty once all are answered.
ByteVec TelnetOptions::repeatPending() const {
  ByteVec out;
  for (const auto& [side, verb, option] : {std::tuple{&local_[OPT_BINARY], WILL, OPT_BINARY},
                                           std::tuple{&remote_[OPT_BINARY], DO, OPT_BINARY},
                                           std::tuple{&local_[OPT_COM_PORT], WILL, OPT_COM_PORT}}) {
    if (!side->asked) continue;
    const ByteVec n = negotiation(verb, option);
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

ByteVec TelnetOptions::onNegotiation(std::uint8_t verb, std::uint8_t option) {
  // Replies follow RFC 1143 loosely: a request that matches the state we are in, or answers
  // our own request, is not answered, so the two sides can never loop.
  const bool positive = verb == DO || verb == WILL;
  // DO and DONT concern what this side performs (local_); WILL and WONT concern what the server
  // performs (remote_).
  const bool aboutUs = verb == DO || verb == DONT;
  Side& side = aboutUs ? local_[option] : remote_[option];
  const bool accept = aboutUs ? acceptLocal(option) : acceptRemote(option);
  const std::uint8_t yes = aboutUs ? WILL : DO;
  const std::uint8_t no = aboutUs ? WONT : DONT;
  const bool wasAsked = side.asked;
  side.asked = false;
  if (positive) {
    // An unwanted option is refused, with no reply if it is already on.
    if (!accept) return side.on ? ByteVec{} : negotiation(no, option);
    if (side.on) return {};
    side.on = true;
    side.refused = false;
    // If we asked, this is the answer and needs no reply; otherwise the server asked and gets a
    // confirmation. For example, we send WILL BINARY, the server replies DO BINARY, and local
    // binary turns on silently.
    return wasAsked ? ByteVec{} : negotiation(yes, option);
  }
  if (wasAsked) side.refused = true;
  // A negative while off needs nothing. While on, the side turns off and the refusal is
  // acknowledged.
  if (!side.on) return {};
  side.on = false;
  return negotiation(no, option);
}

// settled means each request has been answered either way, and ready means all three are on;
// negotiate waits for either one.
bool TelnetOptions::settled() const {
  return !local_[OPT_BINARY].asked && !remote_[OPT_BINARY].asked && !local_[OPT_COM_PORT].asked;
}

bool TelnetOptions::ready() const { return local_[OPT_BINARY].on && remote_[OPT_BINARY].on && local_[OPT_COM_PORT].on; }

// Names the first option that is off, checking COM-PORT before binary; the result is empty when
// all are on.
std::string TelnetOptions::refusal() const {
  if (!local_[OPT_COM_PORT].on) return "the server refuses the COM-PORT-OPTION (not an RFC 2217 port)";
  if (!local_[OPT_BINARY].on || !remote_[OPT_BINARY].on) return "the server refuses binary transfers";
  return {};
}

namespace {
bool startsWithScheme(const std::string& name, std::string_view scheme) {
  return name.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), name.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kTcpScheme = "tcp://";
}  // namespace

bool isNetworkPortName(const std::string& name) {
  return startsWithScheme(name, kRfc2217Scheme) || startsWithScheme(name, kTcpScheme);
}

std::optional<NetworkAddress> parseNetworkPortName(const std::string& name) {
  if (!isNetworkPortName(name)) return std::nullopt;
  const bool raw = startsWithScheme(name, kTcpScheme);
  const std::string rest = name.substr(raw ? kTcpScheme.size() : kRfc2217Scheme.size());
  std::string host;
  std::string portText;
  if (rest.starts_with("[")) {
    const auto close = rest.find(']');
    // The closing bracket must be followed directly by ':' and at least one more character.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    host = rest.substr(1, close - 1);
    portText = rest.substr(close + 2);
  } else {
    // The last colon splits off the port, so "h:1:2" gives host "h:1", which the next check
    // rejects.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos) return std::nullopt;  // a bare IPv6 address needs brackets
  }
  if (host.empty() || portText.empty()) return std::nullopt;
  for (const char c : host)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' || c == '@') return std::nullopt;
  unsigned port = 0;
  // from_chars must consume the whole text, so "80x" fails, and so do 0 and anything above 65535.
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) return std::nullopt;
  return NetworkAddress{host, static_cast<std::uint16_t>(port), raw};
}

std::vector<std::string> remotePorts(const std::vector<std::string>& saved) {
  std::vector<std::string> out;
  std::vector<NetworkAddress> seen;
  for (const std::string& name : saved) {
    auto addr = parseNetworkPortName(name);
    if (!addr) continue;
    for (char& c : addr->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(seen.begin(), seen.end(), *addr) != seen.end()) continue;
    seen.push_back(*addr);
    out.push_back(name);
  }
  return out;
}

}  // namespace quillet::link
