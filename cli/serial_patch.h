// Serial numbers per chip: how a number is laid out in the image, and the image patched with
// it. Pure: no device, no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

struct SerialFormat {
  enum class Kind { Le32, Be32, Le16, Be16, Ascii, Mac };
  Kind kind = Kind::Le32;
  std::size_t asciiWidth = 0;           // Ascii: decimal digits, zero-padded
  std::vector<std::uint8_t> macPrefix;  // Mac: the fixed first bytes (1..5)

  // Bytes the number takes in the image.
  std::size_t size() const;
  // The largest number that fits.
  std::uint64_t maxValue() const;
};

// "le32", "be32", "le16", "be16", "ascii:N" (1..20), "mac:PREFIX" (1 to 5 hex bytes separated
// by ':', e.g. "mac:02:00:00"); nullopt for anything else.
std::optional<SerialFormat> parseSerialFormat(const std::string& text);

// The number's bytes; nullopt when it does not fit.
std::optional<std::vector<std::uint8_t>> encodeSerial(const SerialFormat& f, std::uint64_t value);

// The number as a person reads it: decimal, or a MAC address "02:00:00:00:03:E8".
std::string serialText(const SerialFormat& f, std::uint64_t value);

// The image with the number's bytes at address; an image shorter than address + size grows
// with 0xFF (the chip's erased value) up to it. False when the number does not fit in the
// format or the bytes would end past limit (the chip's size); the image is then unchanged.
bool patchSerial(std::vector<std::uint8_t>& image, std::size_t address, const SerialFormat& f, std::uint64_t value,
                 std::size_t limit);

}  // namespace quillet::cli
