// The serial port seam: one open port, with Win32-style read timeouts.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillet::link {

struct LineSettings {
  std::uint32_t baud = 4000000;
  std::uint8_t parity = 0;    // 0 = none
  std::uint8_t byteSize = 8;
  std::uint8_t stopBits = 0;  // 0 = one stop bit
};

// All in milliseconds, as Win32 COMMTIMEOUTS.
struct Timeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
  bool operator==(const Timeouts&) const = default;
};

class Port {
 public:
  virtual ~Port() = default;  // closes the port

  // Applies the line settings and the 4096-byte queue sizes; false when the port refuses.
  virtual bool configure(const LineSettings& line) = 0;
  virtual bool setTimeouts(const Timeouts& t) = 0;

  // Returns when n bytes came, when readTotalConstant (+ multiplier * n) ran out, or when,
  // after the first byte, more than readInterval passed without another byte. Returns the
  // count read, possibly 0. A vanished or interrupted port reads as "no bytes" at once.
  virtual std::size_t read(std::uint8_t* dst, std::size_t n) = 0;
  // Returns the count written (short or 0 on failure).
  virtual std::size_t write(const std::uint8_t* src, std::size_t n) = 0;

  virtual void setDtr(bool raised) = 0;
  // Discards both driver queues.
  virtual void purge() = 0;

  // Thread-safe: wakes a blocked read; every later read returns 0 at once and writes fail.
  // Used to get a port out of the way before it is closed under a waiting reader.
  virtual void interrupt() = 0;

  // Thread-safe. True once a read found the port gone (its adapter pulled, the other side of
  // a pseudo-terminal closed, a network peer that hung up); stays true. A port that is
  // merely silent is not gone.
  virtual bool gone() { return false; }
  // Thread-safe. gone(), and where the system can tell it without a read, looks.
  virtual bool lookForGone() { return gone(); }
};

// Why a port did not open: the system's words ("Device or resource busy"), empty where the
// opener had none, and what kind of failure that was, for a face that words it itself.
enum class OpenFailureKind { Other, Busy, NotAPort, NoPermission };
struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::Other;
  std::string text;
  bool operator==(const OpenFailure&) const = default;
};

// What an opener gives: the open port, or why it did not open.
class OpenResult {
 public:
  // A null port is a failure the opener gave no words for.
  template <std::derived_from<Port> P>
  OpenResult(std::unique_ptr<P> port) : port_(std::move(port)) {}  // NOLINT: an open port is a success
  OpenResult(std::nullptr_t) {}                                     // NOLINT
  OpenResult(OpenFailure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure is a failure

  explicit operator bool() const { return port_ != nullptr; }
  Port* operator->() const { return port_.get(); }
  Port& operator*() const { return *port_; }
  // The port, for its new owner; the result is empty after.
  std::unique_ptr<Port> take() { return std::move(port_); }
  // Why it did not open (empty on success).
  const OpenFailure& failure() const { return failure_; }

 private:
  std::unique_ptr<Port> port_;
  OpenFailure failure_;
};

// Opens a device path.
using PortOpener = std::function<OpenResult(const std::string& path)>;

}  // namespace quillet::link
