// The I2C sniffer's capture and what the log shows of it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/session.h"

namespace quillet::emulator {

inline constexpr std::size_t kSnifBufSize = 131076;  // end flag + 131075 captured bytes

// Filled by the capture thread, shown by the display tick (showCapture) and the stop. The
// capture thread stores bytes at snifBuf[1..] and then raises snifLen (release); readers load
// snifLen (acquire) before they look at the bytes.
struct SniffCapture {
  std::atomic<std::int32_t> snifLen{0};
  std::atomic<std::uint8_t> snifEndFlag{0};  // snifBuf byte 0
  std::array<std::uint8_t, kSnifBufSize> snifBuf{};

  // What the log shows; only the tick and the start and stop steps touch these.
  std::int32_t snifShownLen = 0;
  bool snifShownWhole = false;  // the log holds exactly bytes 1..snifShownLen
  bool snifCrPending = false;   // the shown text ended in a CR

  // snifBuf[i], with i == 0 giving the end flag.
  std::uint8_t snifByte(std::int32_t i) const;
};

// Captured sniffer bytes as log text: printable text as it is, CR, LF and CR LF as one line
// end, tab kept, every other byte as \xHH. crPending carries a CR across chunk boundaries.
std::string sniffText(const std::uint8_t* bytes, std::size_t n, bool& crPending);

// The sniffer's display step, for a face's tick (every 500 ms in the window): the capture's
// new text into the log, the gauge from its last byte.
void showCapture(device::Session& s, SniffCapture& snif);

}  // namespace quillet::emulator
