// quillet-cli's commands on images, which need no device (image info, dump, convert, diff), and
// how every command shows an image's checksums and a comparison's differences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "image/compare.h"

namespace quillet::cli {

// The largest image Quillet handles: the largest chip, 128 KiB.
inline constexpr std::size_t kMaxImage = 131072;

// {"bytes": n, "crc32": "cbf43926", "sha256": "<64 hex digits>"}
nlohmann::json checksumJson(std::span<const std::uint8_t> image);
// "2048 bytes, CRC-32 cbf43926, SHA-256 <64 hex digits>"
std::string checksumLine(std::span<const std::uint8_t> image);
// {"same": bool, "differing": n, "differences": [{"address": a, "<a>": byte, "<b>": byte}, ...]}
// with every difference; a side that ended gives null.
nlohmann::json comparisonJson(const image::Comparison& c, const char* a, const char* b);
// The first max differences as lines ("  0x01F0  file 12  chip 13"), then how many more there
// are; nothing when the two are the same.
std::vector<std::string> differenceLines(const image::Comparison& c, std::size_t max, const char* a, const char* b);

// A classic hex dump: offset, 16 bytes (or 8 big-endian 16-bit words) in two groups of 8, the
// printable characters between bars, a run of equal lines as one "*" (unless all), and the
// length last.
std::string hexDump(std::span<const std::uint8_t> image, bool words, bool all);

int cmdImageInfo(const Common& c, const std::string& path);
struct DumpArgs {
  std::string file;
  bool words = false;
  bool all = false;
};
int cmdImageDump(const Common& c, const DumpArgs& a);
struct ConvertArgs {
  std::string in;
  std::string out;
  image::Format to = image::Format::Auto;  // Auto: by OUT's extension
};
int cmdImageConvert(const Common& c, const ConvertArgs& a);
int cmdImageDiff(const Common& c, const std::string& a, const std::string& b);

}  // namespace quillet::cli
