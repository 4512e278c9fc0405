// The open port (comHandle) with the link operations, the command frames and the one reader
// thread. Operations bring their own buffers: nothing here holds an image.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/port.h"

namespace quillet::link {

inline constexpr std::size_t kLargestImage = 0x20000;  // the largest chip
inline constexpr std::size_t kSendChunk = 2048;

// Read total constants (ms) the callers choose with comtimeouts.
inline constexpr std::uint32_t kConnectReadMs = 50;
inline constexpr std::uint32_t kCommandReadMs = 5000;
inline constexpr std::uint32_t kReaderReadMs = 10;

// draincom gives up after this long even if the device never falls silent.
inline constexpr std::int64_t kDrainBoundMs = 10000;
// With a quiet drain, the silence that ends it (ms).
inline constexpr std::uint32_t kQuietDrainMs = 300;

Timeouts createTimeouts();             // 500 / 0 / 10000 / 100 / 1000
Timeouts commandTimeouts(std::uint32_t c);  // 1500 / 0 / c / 100 / 1000

class Connection {
 public:
  explicit Connection(PortOpener opener, Clock& clock = SystemClock::instance());
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // --- link operations, all on comHandle ---
  bool createcom(const std::string& path, std::uint32_t baud, std::uint8_t parity,
                 std::uint8_t byteSize, std::uint8_t stopBits);
  void comtimeouts(std::uint32_t readTotalConstant);
  std::size_t get(std::uint8_t* dst, std::size_t n);
  bool send(const std::uint8_t* src, std::size_t n);
  void setdtr();
  void clrdtr();
  void purgecom();
  // Waits 200 ms, reads until a read brings nothing (or kDrainBoundMs passed), purges. A read
  // brings nothing after the read timeout in force (5000 ms after a stop), or after
  // kQuietDrainMs with setQuietDrain; the bytes sent are the same either way.
  void draincom();
  // For the faces that need not wait out the full read timeout at the end of a stop (every
  // face but the window, whose stop has always taken that long).
  void setQuietDrain(bool on) { quietDrain_ = on; }
  // Up to 60 one-byte reads; step(tries) after each. True when SYNC_BYTE came.
  bool waitsync(const std::function<void(int)>& step);
  // Stops a reader thread first, then closes; does nothing when no port is open.
  void closecom();
  bool isOpen() const;
  // Why the last createcom could not open the port, in the system's words ("Device or resource
  // busy") with their kind; an empty text when it opened. The log says only "Error: 100": the
  // faces show this beside it.
  const OpenFailure& openFailure() const { return openFailure_; }

  // --- a port that went away ---
  // Thread-safe. True once the open port was found gone: by a read, by lookForGone(), or by
  // markGone(). From then on reads bring nothing and waits return at once, so whatever runs
  // ends on its own at its next wait with its missing-answer error. Cleared by createcom.
  bool gone() const { return gone_.load(); }
  // Thread-safe. Asks the port whether it is gone, without reading it: for a face that waits
  // while nothing reads (a run without trace).
  bool lookForGone();
  // Thread-safe. The face learned that the port went away (the port list lost it).
  void markGone();
  // Called once per open port, on the thread that found it gone; must not block. Set before
  // any port opens.
  void setGoneNotice(std::function<void()> notice) { goneNotice_ = std::move(notice); }

  // --- frames ---
  // [n+1][code][payload][code ^ payload...], written in one go.
  void send_cmd(std::uint8_t code, const std::uint8_t* payload, std::size_t n);
  // Reads [L][body L][xor] into dst (which must hold 256 bytes). L, or -1 (no length byte),
  // -2 (too few bytes), -3 (check byte wrong).
  int get_cmd(std::span<std::uint8_t> dst);

  // --- time ---
  // A wait of the operations; cut short once abort() was called or the port is gone.
  void pause(std::int64_t ms);
  Clock& clock() { return clock_; }

  // Thread-safe. The window is closing under a running operation: wake the port so the
  // operation runs out quickly; later reads bring nothing, later waits return at once.
  void abort();
  bool aborted() const { return aborted_.load(); }

  // Thread-safe. Where the talk with the device stands: `step` changes with every request
  // (bytes sent, a DTR change) and every answer (bytes read, but not by the reader thread:
  // a trace or capture goes on whether or not the device heeds a request); `awaitingAnswer`
  // while no answer came after the last request. Lets a face tell a device that has gone quiet.
  struct Exchange {
    std::uint64_t step = 0;
    bool awaitingAnswer = false;
  };
  Exchange exchange() const;

  // --- the one reader thread (trace or capture) ---
  // Each read's bytes, on the reader thread; an empty span for a read that brought nothing.
  using ReadSink = std::function<void(std::span<const std::uint8_t> bytes)>;
  // Reads on its own thread, handing every read to sink, until a stop is asked; only one
  // reader at a time. A port that answers at once with nothing is read once per
  // kReaderReadMs rather than in a busy loop; one that is gone ends the reader.
  void startReader(ReadSink sink);
  // Thread-safe: the reader ends after its current read; stopReader then joins it.
  void askReaderToStop() { readerStop_ = true; }
  // Asks the reader to stop and joins it; the caller does its own settle wait.
  void stopReader();
  bool readerRunning() const { return reader_.joinable(); }

 private:
  void readerLoop(const ReadSink& sink);
  Port* port() const { return comHandle_.get(); }

  PortOpener opener_;
  Clock& clock_;
  std::unique_ptr<Port> comHandle_;
  mutable std::mutex handleMutex_;  // guards the handle against abort() from another thread
  std::atomic<bool> aborted_{false};
  std::thread reader_;
  std::atomic<bool> readerStop_{false};
  std::uint8_t lengthByte_ = 0;  // get_cmd's length byte
  void noteRequest();
  void noteAnswer();
  mutable std::mutex exchangeMutex_;
  Exchange exchange_;  // under exchangeMutex_

  OpenFailure openFailure_;
  void noteGone();
  std::atomic<bool> gone_{false};
  std::function<void()> goneNotice_;
  bool quietDrain_ = false;
  Timeouts timeouts_{};  // the last set, which a quiet drain puts back
};

// Pure helpers behind send_cmd / get_cmd.
std::uint8_t xorOf(const std::uint8_t* p, std::size_t n, std::uint8_t seed = 0);

// A request frame as the device receives it: [n+1][code][payload: n bytes][check], the check
// being the XOR of code and payload.
std::vector<std::uint8_t> encodeFrame(std::uint8_t code, std::span<const std::uint8_t> payload);

}  // namespace quillet::link
