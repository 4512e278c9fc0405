// Hex digits as every library reads them: one digit, or a run of digit pairs as bytes.
// Header-only and Qt-free, so that any library can use it without a dependency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillet {

// The value of a hex digit (0-9, a-f, A-F); -1 for anything else.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "DEAD01" as its bytes, two digits each; none for an odd count or a character that is not a
// digit. An empty text is no bytes.
inline std::optional<std::vector<std::uint8_t>> parseHexPairs(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

}  // namespace quillet
