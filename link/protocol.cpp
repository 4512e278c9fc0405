/*
 * Packs addresses and counts into the low-first byte fields of Tessaly frames and decodes the
 * serial-number and signature replies.
 */
#include "link/protocol.h"

#include <algorithm>

namespace quillet::link {

// Only the low 16 bits of the address fit: 0x1234 with length 16 gives {0x34, 0x12, 0x10}.
std::array<std::uint8_t, 3> emuBlockHeader(std::size_t address, std::uint8_t length) {
  return {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>((address >> 8) & 0xFF), length};
}

std::array<std::uint8_t, 3> chipAddress(std::size_t address) {
  return {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>((address >> 8) & 0xFF),
          static_cast<std::uint8_t>((address >> 16) & 0xFF)};
}

std::array<std::uint8_t, 6> chipReadPayload(std::size_t start, std::size_t count) {
  const auto a = chipAddress(start);
  const auto c = chipAddress(count);
  return {a[0], a[1], a[2], c[0], c[1], c[2]};
}

std::uint32_t parseSerial(const std::uint8_t* body, int len) {
  std::uint32_t serial = 0;
  // Reads from the highest byte down: {0x78, 0x56, 0x34, 0x12} gives 0x12345678. A len of 0 or
  // less gives 0.
  for (int i = std::min(len, 4) - 1; i >= 0; --i) serial = serial * 256 + body[i];
  return serial;
}

std::uint32_t parseSignature(const std::uint8_t* body, int len) {
  std::uint32_t sig = 0;
  // Pads short replies: len 2 with {0x1E, 0x95} gives 0x1E9500.
  for (int i = 0; i < 3; ++i) sig = sig * 256 + (i < len ? body[i] : 0);
  return sig;
}

}  // namespace quillet::link
