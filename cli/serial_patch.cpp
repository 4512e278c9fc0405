/*
 * Lays a serial number out as bytes in a chip image. parseSerialFormat turns the command-line
 * spelling into a SerialFormat, whose size() and maxValue() bound what encodeSerial accepts.
 * patchSerial copies encodeSerial's bytes into the image within the chip's limit, and serialText
 * shows the same number for people.
 */
#include "cli/serial_patch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "text/hex_digits.h"

namespace quillet::cli {

std::size_t SerialFormat::size() const {
  switch (kind) {
    case Kind::Le32:
    case Kind::Be32: return 4;
    case Kind::Le16:
    case Kind::Be16: return 2;
    case Kind::Ascii: return asciiWidth;
    case Kind::Mac: return 6;
  }
  return 0;
}

std::uint64_t SerialFormat::maxValue() const {
  switch (kind) {
    case Kind::Le32:
    case Kind::Be32: return 0xFFFFFFFFu;
    case Kind::Le16:
    case Kind::Be16: return 0xFFFFu;
    case Kind::Ascii: {
      std::uint64_t m = 1;
      // Width 3 gives 10^3 - 1 = 999; the loop stops at 19 factors because 10^20 does not fit in a
      // uint64, so width 20 takes the whole range.
      for (std::size_t i = 0; i < asciiWidth && i < 19; ++i) m *= 10;
      return asciiWidth >= 20 ? UINT64_MAX : m - 1;
    }
    // The bytes after the prefix hold the number: a 3-byte prefix leaves 3 bytes, so the largest
    // is 2^24 - 1 = 16777215.
    case Kind::Mac: return (std::uint64_t{1} << (8 * (6 - macPrefix.size()))) - 1;
  }
  return 0;
}

std::optional<SerialFormat> parseSerialFormat(const std::string& text) {
  SerialFormat f;
  using K = SerialFormat::Kind;
  if (text == "le32") f.kind = K::Le32;
  else if (text == "be32") f.kind = K::Be32;
  else if (text == "le16") f.kind = K::Le16;
  else if (text == "be16") f.kind = K::Be16;
  else if (text.starts_with("ascii:")) {
    const std::string n = text.substr(6);
    // At most two digits keeps stoi in range, so it cannot throw; the width is then checked
    // against 1 to 20.
    if (n.empty() || n.size() > 2 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    f.kind = K::Ascii;
    f.asciiWidth = static_cast<std::size_t>(std::stoi(n));
    if (f.asciiWidth < 1 || f.asciiWidth > 20) return std::nullopt;
  } else if (text.starts_with("mac:")) {
    f.kind = K::Mac;
    // Groups of two hex digits separated by ':'.
    const std::string p = text.substr(4);
    std::size_t i = 0;
    while (i < p.size()) {
      const auto pair = i + 2 <= p.size() ? parseHexPairs(std::string_view(p).substr(i, 2)) : std::nullopt;
      if (!pair) return std::nullopt;
      f.macPrefix.push_back(pair->front());
      i += 2;
      if (i == p.size()) break;
      // A ':' must follow each pair and be followed by more text, so a trailing or doubled
      // separator, or "020", fails.
      if (p[i] != ':' || i + 1 == p.size()) return std::nullopt;
      ++i;
    }
    // "mac:" with nothing after it never enters the loop and is rejected here.
    if (f.macPrefix.empty() || f.macPrefix.size() > 5) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return f;
}

std::optional<std::vector<std::uint8_t>> encodeSerial(const SerialFormat& f, std::uint64_t value) {
  if (value > f.maxValue()) return std::nullopt;
  using K = SerialFormat::Kind;
  std::vector<std::uint8_t> b(f.size());
  const auto bigEndian = [&](std::size_t from) {
    std::uint64_t v = value;
    // Fills from the last byte back to index from, so the lowest byte lands last: Be16 0x1234
    // gives 12 34.
    for (std::size_t i = b.size(); i-- > from;) {
      b[i] = static_cast<std::uint8_t>(v & 0xFF);
      v >>= 8;
    }
  };
  switch (f.kind) {
    case K::Le32:
    case K::Le16:
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
      break;
    case K::Be32:
    case K::Be16: bigEndian(0); break;
    case K::Ascii: {
      std::string digits = std::to_string(value);
      // value <= maxValue means there are never more digits than the width, so the pad count
      // cannot underflow: width 5 and 42 give 00042.
      digits.insert(0, f.asciiWidth - digits.size(), '0');
      std::copy(digits.begin(), digits.end(), b.begin());
      break;
    }
    case K::Mac:
      std::copy(f.macPrefix.begin(), f.macPrefix.end(), b.begin());
      bigEndian(f.macPrefix.size());
      break;
  }
  return b;
}

std::string serialText(const SerialFormat& f, std::uint64_t value) {
  if (f.kind != SerialFormat::Kind::Mac) return std::to_string(value);
  const auto b = encodeSerial(f, value);
  // A value too large for the MAC falls back to plain decimal.
  if (!b) return std::to_string(value);
  std::string text;
  for (const std::uint8_t byte : *b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ':';
    text += hex;
  }
  return text;
}

bool patchSerial(std::vector<std::uint8_t>& image, std::size_t address, const SerialFormat& f, std::uint64_t value,
                 std::size_t limit) {
  const auto bytes = encodeSerial(f, value);
  // address is compared with limit before limit - address is taken, so the subtraction cannot
  // wrap: limit 256, address 254 and a 4-byte format fail because 4 > 2.
  if (!bytes || address > limit || bytes->size() > limit - address) return false;
  if (image.size() < address + bytes->size()) image.resize(address + bytes->size(), 0xFF);
  std::copy(bytes->begin(), bytes->end(), image.begin() + static_cast<std::ptrdiff_t>(address));
  return true;
}

}  // namespace quillet::cli
