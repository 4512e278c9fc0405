// Serial ports on the network: a Telnet client with the COM-PORT-OPTION (RFC 2217), as
// served by ser2net, for port names "rfc2217://host:port".
//
// The byte layer is pure (encoders, a streaming decoder, the option negotiation) so that it
// can be tested without sockets; the port itself sits on a TcpSocket from the per-OS files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/port.h"

namespace quillet::link {

namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t OPT_BINARY = 0;
inline constexpr std::uint8_t OPT_ECHO = 1;
inline constexpr std::uint8_t OPT_SGA = 3;
inline constexpr std::uint8_t OPT_COM_PORT = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the code + 100.
inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SET_CONTROL = 5;
inline constexpr std::uint8_t PURGE_DATA = 12;
inline constexpr std::uint8_t SERVER_OFFSET = 100;

inline constexpr std::uint8_t CONTROL_DTR_ON = 8;
inline constexpr std::uint8_t CONTROL_DTR_OFF = 9;
inline constexpr std::uint8_t PURGE_BOTH = 3;
}  // namespace telnet

using ByteVec = std::vector<std::uint8_t>;

// Data bytes for the Telnet stream: every 0xFF doubled.
ByteVec escapeData(std::span<const std::uint8_t> data);
// IAC verb option.
ByteVec negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value... IAC SE, 0xFF in the value doubled.
ByteVec comPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);
// SET-BAUDRATE (4 bytes, most significant first), SET-DATASIZE, SET-PARITY, SET-STOPSIZE for
// the line settings in their Win32 numbering; nullopt for settings the option cannot carry.
std::optional<ByteVec> lineSettingsCommands(const LineSettings& line);

// What the decoder found beside the data.
struct TelnetEvent {
  enum class Kind { Negotiation, Subnegotiation } kind;
  std::uint8_t verb = 0;    // WILL / WONT / DO / DONT for a negotiation
  std::uint8_t option = 0;
  ByteVec value;            // a subnegotiation's bytes after the option, unescaped
  bool operator==(const TelnetEvent&) const = default;
};

// Splits the incoming stream into data and Telnet commands; a command may be cut anywhere
// between two chunks.
class TelnetDecoder {
 public:
  void feed(std::span<const std::uint8_t> in, ByteVec& data, std::vector<TelnetEvent>& events);

 private:
  enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };
  static constexpr std::size_t kSbLimit = 512;  // a longer subnegotiation is cut there
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::uint8_t sbOption_ = 0;
  ByteVec sb_;
};

// The options of one connection, both sides. We want BINARY both ways and COM-PORT-OPTION
// from us; suppress-go-ahead is accepted when offered; everything else is refused.
class TelnetOptions {
 public:
  // What the client sends first: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
  ByteVec start();
  // Our requests still unanswered, to send again: a server that was not listening yet (ser2net
  // before its device is open) drops them.
  ByteVec repeatPending() const;
  // The reply to one negotiation from the server (often empty).
  ByteVec onNegotiation(std::uint8_t verb, std::uint8_t option);

  // Every option we asked for has been answered.
  bool settled() const;
  // The server agreed to all we need.
  bool ready() const;
  // Why not, once settled() and not ready().
  std::string refusal() const;

 private:
  struct Side {
    bool on = false;
    bool asked = false;    // our request is still unanswered
    bool refused = false;  // the server said no to our request
  };
  static bool acceptLocal(std::uint8_t option);   // we may do it
  static bool acceptRemote(std::uint8_t option);  // the server may do it
  Side local_[256];   // our side: the server's DO / DONT
  Side remote_[256];  // the server's side: its WILL / WONT
};

// "rfc2217://host:port" or, for a raw TCP port, "tcp://host:port" (link/tcp_port.h); host
// may be [IPv6], the scheme in any letter case.
struct NetworkAddress {
  std::string host;
  std::uint16_t port = 0;
  bool raw = false;  // tcp://
  bool operator==(const NetworkAddress&) const = default;
};
bool isNetworkPortName(const std::string& name);
std::optional<NetworkAddress> parseNetworkPortName(const std::string& name);

// The remote ports a user keeps in the settings, as they go into the port list after the
// local ones: the well-formed names in the saved order, each once (first spelling kept).
std::vector<std::string> remotePorts(const std::vector<std::string>& saved);

// Opens an RFC 2217 port, or a raw TCP port for a tcp:// name; the reason when the name is
// malformed, the server cannot be reached or refuses the connection or the options.
OpenResult openNetworkPort(const std::string& name);

// Received data a network port holds for its reader, at most: of the order of a local port's
// driver queue. Past it the port stops reading the socket until the reader catches up.
inline constexpr std::size_t kNetworkQueueBytes = 16 * 1024;
// The most received bytes a network port (either kind) has held at once (0 for any other
// port).
std::size_t networkQueuePeak(const Port& port);

// An opener that hands "rfc2217://" and "tcp://" names to openNetworkPort and everything else
// to local.
PortOpener withNetworkPorts(PortOpener local);

}  // namespace quillet::link
