// A connected TCP stream, for serial ports on the network. Per-OS files implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quillet::link {

// Why a stream ended or a connect failed, in the system's words; empty when the other side
// closed the stream in order.
struct SocketError {
  std::string reason;
};

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;  // closes it

  // Waits up to waitMs for bytes: the count read (0 when none came in time), or the end of the
  // stream once it has ended or failed.
  virtual std::variant<std::size_t, SocketError> receive(std::uint8_t* dst, std::size_t n, int waitMs) = 0;
  // Sends all n bytes; the failure when the stream failed, nothing when every byte went.
  virtual std::optional<SocketError> sendAll(const std::uint8_t* src, std::size_t n) = 0;
  // Thread-safe: ends the stream both ways; a waiting receive() returns soon after.
  virtual void shutdown() = 0;
};

// Connects within timeoutMs: the stream, or the system's reason why it cannot.
std::variant<std::unique_ptr<TcpSocket>, SocketError> connectTcp(const std::string& host, std::uint16_t port,
                                                                 int timeoutMs);

}  // namespace quillet::link
