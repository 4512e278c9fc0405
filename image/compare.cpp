/*
 * Judges a file image against what a chip holds and puts the verdict into words. compareBytes
 * walks both spans to the longer length and records every offset that differs or that only one
 * side has. compareWithChip chooses the spans to feed it, either padded with 0xFF or cut to the
 * shorter side, then counts file bytes beyond the chip. The skip overload copies chip bytes into a
 * copy of the file before delegating.
 */
#include "image/compare.h"

#include <algorithm>
#include <cstdio>

namespace quillet::image {

Comparison compareBytes(std::span<const std::uint8_t> file, std::span<const std::uint8_t> chip) {
  Comparison c;
  const std::size_t common = std::min(file.size(), chip.size());
  const std::size_t longest = std::max(file.size(), chip.size());
  for (std::size_t i = 0; i < longest; ++i) {
    // -1 stands for a side that has ended; past the common length, every offset counts as
    // differing.
    const int f = i < file.size() ? file[i] : -1;
    const int k = i < chip.size() ? chip[i] : -1;
    if (i < common && f == k) continue;
    c.differences.push_back({i, f, k});
    // The post-increment tests the count before this byte, so only the first difference fills the
    // first-offset fields.
    if (c.differing++ == 0) {
      c.firstOffset = i;
      c.fileByte = f;
      c.chipByte = k;
    }
  }
  c.judged = longest;
  return c;
}

Comparison compareWithChip(std::span<const std::uint8_t> file, std::uint64_t fileLength,
                           std::span<const std::uint8_t> chip, bool padded) {
  // Only file bytes that the chip can hold are compared here; those past its end are counted below
  // without being listed.
  const std::size_t inChip = std::min(file.size(), chip.size());
  // Example: padded, a 3-byte file against a 4-byte chip is compared as the file plus one 0xFF;
  // unpadded, both sides are cut to 3 bytes.
  Comparison c = padded ? compareBytes(writtenImage(file.first(inChip), chip.size()), chip)
                        : compareBytes(file.first(inChip), chip.first(inChip));
  // Unpadded, only the file's own bytes count (an upload writes only that much).
  if (!padded) c.judged = std::min<std::uint64_t>(fileLength, chip.size());
  if (fileLength <= chip.size()) return c;
  c.judged = fileLength;
  // When every byte within the chip matched, the first difference is at the chip's end, where the
  // file has a byte only if one was given.
  if (c.differing == 0) {
    c.firstOffset = chip.size();
    c.fileByte = file.size() > chip.size() ? file[chip.size()] : -1;
    c.chipByte = -1;
  }
  // Each file byte past the chip adds one: a 300-byte file against 256 bytes adds 44.
  c.differing += static_cast<std::size_t>(fileLength - chip.size());
  c.fileLength = fileLength;
  c.chipLength = chip.size();
  return c;
}

Comparison compareWithChip(std::span<const std::uint8_t> file, std::uint64_t fileLength,
                           std::span<const std::uint8_t> chip, bool padded, std::span<const SkipRange> skip) {
  if (skip.empty()) return compareWithChip(file, fileLength, chip, padded);
  // The file as compared, holding the chip's own bytes in the ranges; its length stays.
  std::vector<std::uint8_t> taken(file.begin(), file.end());
  // Padding first lets a skip range past the file's end, but within the chip, also take chip
  // bytes.
  if (padded && taken.size() < chip.size()) taken.resize(chip.size(), 0xFF);
  const std::size_t limit = std::min(taken.size(), chip.size());
  std::vector<bool> left(limit, false);
  for (const SkipRange& r : skip) {
    if (r.at >= limit) continue;
    // A range is clipped to limit, and one starting at or past limit is ignored; left marks each
    // offset once, so overlapping ranges count once.
    const std::size_t end = static_cast<std::size_t>(r.at + std::min<std::uint64_t>(r.length, limit - r.at));
    for (auto a = static_cast<std::size_t>(r.at); a < end; ++a) {
      taken[a] = chip[a];
      left[a] = true;
    }
  }
  Comparison c = compareWithChip(taken, fileLength, chip, padded);
  // Only skipped offsets inside the judged range are counted; unpadded, a file shorter than the
  // chip is judged only up to its length.
  const auto judged = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.judged, limit));
  c.skipped = static_cast<std::uint64_t>(std::count(left.begin(), left.begin() + judged, true));
  return c;
}

namespace {

std::string hexByte(int b) {
  if (b < 0) return "--";
  char t[4];
  std::snprintf(t, sizeof t, "%02X", static_cast<unsigned>(b & 0xFF));
  return t;
}

// "17 bytes, first at 0x01F0"
std::string countAndFirst(std::size_t count, std::size_t first) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "0x%04zX", first);
  return std::to_string(count) + (count == 1 ? " byte" : " bytes") + ", first at " + offset;
}

}  // namespace

std::string judgedRange(const Comparison& c) { return judgedRange(c.judged); }

std::string judgedRange(std::uint64_t judged) {
  if (judged == 0) return "no bytes";
  char range[48];
  // judged is exclusive, so 1024 gives 0x0000-0x03FF.
  std::snprintf(range, sizeof range, "0x%04llX-0x%04llX", 0ull, static_cast<unsigned long long>(judged - 1));
  return range;
}

std::string comparisonText(const Comparison& c, const std::string& other) {
  const std::string skipped =
      c.skipped == 0 ? "" : std::to_string(c.skipped) + (c.skipped == 1 ? " byte" : " bytes") + " skipped";
  if (c.same()) return "Verified (" + judgedRange(c) + (skipped.empty() ? "" : ", " + skipped) + ").";
  // A file longer than the chip is reported by the two lengths alone, not by its first differing
  // byte.
  if (c.fileLonger())
    return "Differs: the file has " + std::to_string(c.fileLength) + " bytes, the " + other + " " +
           std::to_string(c.chipLength) + ".";
  std::string text = countAndFirst(c.differing, c.firstOffset);
  // "17 bytes in 0x0000-0x03FF, first at 0x01F0"
  const auto comma = text.find(',');
  // Inserting before the comma puts the range and the skip count between the count and "first at".
  text.insert(comma, " in " + judgedRange(c) + (skipped.empty() ? "" : " (" + skipped + ")"));
  return "Differs: " + text + " (file " + hexByte(c.fileByte) + ", " + other + " " + hexByte(c.chipByte) + ")";
}

BlankCheck blankCheck(std::span<const std::uint8_t> image) {
  BlankCheck b;
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (image[i] == 0xFF) continue;
    if (b.notBlank++ == 0) {
      b.firstOffset = i;
      b.firstByte = image[i];
    }
  }
  return b;
}

std::string blankCheckText(const BlankCheck& b) {
  if (b.blank()) return "Blank.";
  return "Not blank: " + countAndFirst(b.notBlank, b.firstOffset) + " (" + hexByte(b.firstByte) + ")";
}

std::vector<std::uint8_t> writtenImage(std::span<const std::uint8_t> file, std::size_t size) {
  // Bytes past the file stay 0xFF, the erased state, and a file longer than size is cut.
  std::vector<std::uint8_t> image(size, 0xFF);
  std::copy_n(file.begin(), std::min(size, file.size()), image.begin());
  return image;
}

}  // namespace quillet::image
