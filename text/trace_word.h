// A trace word as every face writes it, "TT:AAAA": W >> 14 as two digits, then W & 0x3FFF as
// four, upper-case hexadecimal. Header-only, so that the log's store, the trace and the
// emulator's run write it one way without depending on each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet {

inline constexpr std::size_t kTraceWordTextSize = 7;

// The characters, for a caller that keeps them without a string.
constexpr std::array<char, kTraceWordTextSize> traceWordChars(std::uint16_t word) {
  constexpr char digits[] = "0123456789ABCDEF";
  const unsigned low = word & 0x3FFFu;
  return {'0', digits[word >> 14], ':', digits[low >> 12], digits[(low >> 8) & 0xF], digits[(low >> 4) & 0xF],
          digits[low & 0xF]};
}

inline std::string traceWordText(std::uint16_t word) {
  const auto chars = traceWordChars(word);
  return {chars.begin(), chars.end()};
}

}  // namespace quillet
