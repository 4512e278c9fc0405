// A connected TCP stream, for serial ports on the network. Per-OS files implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillet::link {

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;  // closes it

  // Waits up to waitMs for bytes. Returns the count read (> 0), 0 when none came in time,
  // or -1 once the stream has ended or failed: *why is then the system's reason, or empty
  // when the other side closed it in order.
  virtual long receive(std::uint8_t* dst, std::size_t n, int waitMs, std::string* why) = 0;
  // Sends all n bytes; false (with the reason) when the stream failed.
  virtual bool sendAll(const std::uint8_t* src, std::size_t n, std::string* why) = 0;
  // Thread-safe: ends the stream both ways; a waiting receive() returns soon after.
  virtual void shutdown() = 0;
};

// Connects within timeoutMs; nullptr with the system's reason when it cannot.
std::unique_ptr<TcpSocket> connectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string* why);

}  // namespace quillet::link
