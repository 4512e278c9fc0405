// Comparing a BIN file's image with what a chip holds: one routine for every face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillet::image {

// One differing offset and the two bytes there; -1 where that side ended.
struct Difference {
  std::size_t offset = 0;
  int fileByte = -1;
  int chipByte = -1;
  bool operator==(const Difference&) const = default;
};

struct Comparison {
  std::size_t differing = 0;   // count of differing bytes
  std::size_t firstOffset = 0; // offset of the first one (when differing > 0)
  int fileByte = -1;           // the two bytes there; -1 where that side ended
  int chipByte = -1;
  // Every differing offset in order (at most one per byte of the longer side, so at most
  // 128 Ki entries for the largest image).
  std::vector<Difference> differences;
  // Set when the file runs past the chip: the two lengths.
  std::uint64_t fileLength = 0;
  std::uint64_t chipLength = 0;
  // What was judged: the addresses from 0 up to here (exclusive), said with every verdict so
  // two compares of the same pair can be told apart.
  std::uint64_t judged = 0;
  // Bytes of the judged range left out on purpose (a verify's --skip): never compared.
  std::uint64_t skipped = 0;
  bool same() const { return differing == 0; }
  bool fileLonger() const { return fileLength > chipLength; }
};

// Compares byte by byte. Where one side is longer, each extra byte counts as differing.
Comparison compareBytes(std::span<const std::uint8_t> file, std::span<const std::uint8_t> chip);

// A file (its first bytes, and its whole length) against a chip of chip.size() bytes. padded:
// the file as the chip holds it once written, 0xFF past its end; otherwise only the file's
// length is compared. A file longer than the chip never matches: each byte past the chip's
// end differs, as the hex view's compare counts them (differences lists those within the chip).
Comparison compareWithChip(std::span<const std::uint8_t> file, std::uint64_t fileLength,
                           std::span<const std::uint8_t> chip, bool padded);

// Addresses a compare leaves out: length bytes from at.
struct SkipRange {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  bool operator==(const SkipRange&) const = default;
};

// As above, with the bytes in skip (those within the chip) left out: there the file is taken
// to hold what the chip does. skipped counts them, each once where ranges overlap.
Comparison compareWithChip(std::span<const std::uint8_t> file, std::uint64_t fileLength,
                           std::span<const std::uint8_t> chip, bool padded, std::span<const SkipRange> skip);

// "Verified (0x0000-0x03FF).", "Differs: 17 bytes in 0x0000-0x03FF, first at 0x01F0 (file 12,
// chip 34)", or for a file longer than the chip "Differs: the file has 512 bytes, the chip
// 256."; bytes left out are counted in the range's words: "Verified (0x0000-0x03FF, 4 bytes
// skipped).", "Differs: 1 byte in 0x0000-0x03FF (4 bytes skipped), first at ..."; `other` names the side compared with the file ("emulator" when that is what was read).
std::string comparisonText(const Comparison& c, const std::string& other = "chip");
// The range a comparison judged: "0x0000-0x03FF", or "no bytes".
std::string judgedRange(const Comparison& c);
// The same for the addresses from 0 up to judged (exclusive).
std::string judgedRange(std::uint64_t judged);

// Where an image is not erased (every byte 0xFF).
struct BlankCheck {
  std::size_t notBlank = 0;    // count of bytes other than 0xFF
  std::size_t firstOffset = 0; // the first of them (when notBlank > 0)
  int firstByte = -1;
  bool blank() const { return notBlank == 0; }
};
BlankCheck blankCheck(std::span<const std::uint8_t> image);
// "Blank." or "Not blank: 17 bytes, first at 0x01F0 (12)".
std::string blankCheckText(const BlankCheck& b);

// What a chip of `size` bytes holds after the file was written into it: the file's first
// bytes, and 0xFF past the file's end.
std::vector<std::uint8_t> writtenImage(std::span<const std::uint8_t> file, std::size_t size);

}  // namespace quillet::image
