// Image files as the user meets them: BIN, Intel HEX and S-record written and read back, and
// broken record files refused with the line at fault and no image.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/records.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using image::Format;
using Bytes = std::vector<std::uint8_t>;

// One more than the largest image, so back[n] still exists as a sentinel when n is 131072.
constexpr std::size_t kLimit = 131073;  // the image buffer the operations read into

std::string textOf(const std::string& path) {
  const Bytes b = readFile(path);
  return {b.begin(), b.end()};
}

// Splits on '\n'. getline drops the newline, but a '\r' would stay part of the line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Adding i >> 8 shifts each 256-byte block, so a block written at the wrong 256-byte offset would
// not match. For example, i = 0 gives 3, and i = 256 gives 1792 + 1 + 3 = 1796, which truncates to
// 0x04.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 3);
  return b;
}

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

TEST(ImageFile, RoundTripsEverySizeInBothRecordFormats) {
  TempDir dir;
  for (const char* name : {"image.hex", "image.s19"}) {
    for (std::size_t n : {1u, 255u, 65536u, 131072u}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(n) + " bytes");
      const std::string path = dir.file(name);
      const Bytes data = pattern(n);
      // The format follows the extension of the name.
      image::writeImageFile(path, data.data(), n);

      const auto lines = linesOf(textOf(path));
      const bool intel = image::formatFromPath(name) == Format::IntelHex;
      // 16 data bytes a record, rounded up. For example, n = 255 gives 15 full records and one of
      // 15 bytes, 16 lines in all.
      const std::size_t dataLines = (n + 15) / 16;
      if (intel) {
        // data records, one type 04 record at 64 KiB when the image goes past it, the end
        EXPECT_EQ(lines.size(), dataLines + (n > 65536 ? 1 : 0) + 1);
        // The first record carries 0x10 bytes, or the single byte when n is 1.
        EXPECT_EQ(lines.front().substr(0, 9), n >= 16 ? ":10000000" : ":01000000");
        if (n > 65536) {
          // The first 4096 records cover 0x0000 to 0xFFFF, so the type 04 record comes right after
          // them.
          EXPECT_EQ(lines[4096], ":020000040001F9");
        }
        EXPECT_EQ(lines.back(), ":00000001FF");
      } else {
        // header, data records (S2 once the addresses need three bytes), count, end
        EXPECT_EQ(lines.size(), 1 + dataLines + 2);
        EXPECT_EQ(lines[0], "S0030000FC");
        EXPECT_EQ(lines[1].substr(0, 2), n > 65536 ? "S2" : "S1");
        // The end record matches the data records: S8 follows S2, and S9 follows S1.
        EXPECT_EQ(lines.back(), n > 65536 ? "S804000000FB" : "S9030000FC");
      }

      // Filled with 0xA5 so any byte the reader writes beyond the image can be detected.
      Bytes back(kLimit, 0xA5);
      ASSERT_EQ(image::readImageFile(path, back.data(), back.size()), n);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
      EXPECT_EQ(back[n], 0xA5);  // nothing past the image
    }
  }
}

TEST(ImageFile, WritesHandCheckedRecords) {
  TempDir dir;
  const Bytes data{0x01, 0x02, 0x03};
  struct Case {
    const char* name;
    Format format;
    const char* text;
  } cases[] = {
      {"a.hex", Format::Auto, ":03000000010203F7\n:00000001FF\n"},
      {"a.ihex", Format::Auto, ":03000000010203F7\n:00000001FF\n"},
      {"a.srec", Format::Auto, "S0030000FC\nS1060000010203F3\nS5030001FB\nS9030000FC\n"},
      {"a.s28", Format::Auto, "S0030000FC\nS207000000010203F2\nS5030001FB\nS804000000FB\n"},
      {"a.s37", Format::Auto, "S0030000FC\nS30800000000010203F1\nS5030001FB\nS70500000000FA\n"},
      {"a.bin", Format::SRecord, "S0030000FC\nS1060000010203F3\nS5030001FB\nS9030000FC\n"},
      {"a.txt", Format::IntelHex, ":03000000010203F7\n:00000001FF\n"},
      {"a.hex", Format::Binary, "\x01\x02\x03"},
  };
  // With Format::Auto the extension decides. An explicit format overrides it, so a.bin gets
  // S-records and a.hex gets raw bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::writeImageFile(dir.file(c.name), data.data(), data.size(), c.format);
    EXPECT_EQ(textOf(dir.file(c.name)), c.text);
  }
  // 32 data bytes a record on request
  const Bytes wide = pattern(40);
  // At 32 bytes a record, 40 bytes give a 0x20-byte record at 0000, an 8-byte record at 0020 and
  // the end record.
  const auto lines = linesOf(image::encodeIntelHex(wide.data(), wide.size(), 32));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 9), ":20000000");
  EXPECT_EQ(lines[1].substr(0, 9), ":08002000");
}

TEST(ImageFile, ReadsGapsAsErasedAndAddressesAbove64KiB) {
  TempDir dir;
  // Untouched addresses read as 0xFF, and the length is the highest address plus one. The cases
  // cover CRLF line ends with a blank line, a type 04 upper address of 0x0001, a type 02 segment
  // of 0x1000 (0x1000 * 16 = 0x10000), and S1, S2 and S3 records mixed in one file.
  struct Case {
    const char* name;
    std::string text;
    std::size_t length;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // offset, value
  } cases[] = {
      {"gaps.hex", ":02000000DEAD73\r\n:0100100042AD\r\n\r\n:00000001FF\r\n", 17,
       {{0, 0xDE}, {1, 0xAD}, {2, 0xFF}, {15, 0xFF}, {16, 0x42}}},
      {"linear.hex", ":020000040001F9\n:0100000042BD\n:00000001FF\n", 0x10001, {{0, 0xFF}, {0x10000, 0x42}}},
      {"segment.hex", ":020000021000EC\n:0100000042BD\n:00000001FF\n", 0x10001, {{0xFFFF, 0xFF}, {0x10000, 0x42}}},
      {"gaps.s19", "S00600004844521B\nS1050000DEAD6F\nS20501000042B7\nS3060001000143B4\nS9030000FC\n",
       0x10002, {{0, 0xDE}, {1, 0xAD}, {2, 0xFF}, {0x10000, 0x42}, {0x10001, 0x43}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir.file(c.name), c.text);
    Bytes back(kLimit, 0xA5);
    ASSERT_EQ(image::readImageFile(dir.file(c.name), back.data(), back.size()), c.length);
    // Only the listed offsets are checked, including gap bytes that must read as 0xFF.
    for (auto [offset, value] : c.bytes) EXPECT_EQ(back[offset], value) << "at " << offset;
  }
}

TEST(ImageFile, RefusesBrokenRecordsNamingTheLine) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after the file's name
  } cases[] = {
      {"sum.hex", ":02000000DEAD73\n:0100100042AE\n:00000001FF\n",
       "Line 2: wrong checksum 0xAE (the record needs 0xAD)."},
      {"type.hex", ":02000000DEAD73\n:00002006DA\n:00000001FF\n", "Line 2: unknown record type 0x06."},
      {"cut.hex", ":02000000DEAD73\n:0300040011223393\n:04002000010203\n:00000001FF\n",
       "Line 3: the record is cut short (9 bytes announced, 7 present)."},
      {"overlap.hex", ":0400200001020304D2\n:02000000DEAD73\n:0100210009D5\n:00000001FF\n",
       "Line 3: address 0x0021 was already given at line 1."},
      {"noend.hex", ":02000000DEAD73\n:0100100042AD\n",
       "Line 2: the file ends without an end record (type 01)."},
      {"empty.hex", "", "Line 1: the file ends without an end record (type 01)."},
      {"text.hex", ":02000000DEAD73\nhello\n", "Line 2: not an Intel HEX record (it does not begin with ':')."},
      {"digit.hex", ":02000000DEAG73\n", "Line 1: 'G' is not a hex digit."},
      {"sum.s19", "S0030000FC\nS1050000DEAD6E\nS9030000FC\n",
       "Line 2: wrong checksum 0x6E (the record needs 0x6F)."},
      {"type.s19", "S0030000FC\nS4050000DEAD6F\nS9030000FC\n", "Line 2: unknown record type S4."},
      {"cut.s19", "S1050000DEAD6F\nS10600041122338\nS9030000FC\n",
       "Line 2: the record is cut short (7 bytes announced, 6 present)."},
      {"overlap.s19", "S10600041122338F\nS1040005995D\nS9030000FC\n",
       "Line 2: address 0x0005 was already given at line 1."},
      {"count.s19", "S1050000DEAD6F\nS5030002FA\nS9030000FC\n",
       "Line 2: the record count 2 does not match the 1 data records before it."},
      {"noend.s19", "S1050000DEAD6F\n", "Line 1: the file ends without an end record (S7, S8 or S9)."},
      {"big.s28", "S2060200000102F4\nS804000000FB\n",
       "Line 1: address 0x20001 is beyond the 131073 bytes an image can hold."},
  };
  // Each broken file throws FileError, whose text is the path prefix followed by the case's line
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    writeText(path, c.text);
    Bytes dst(kLimit, 0xA5);
    try {
      image::readImageFile(path, dst.data(), dst.size());
      ADD_FAILURE() << "read a broken file";
    } catch (const files::FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + path + "\". " + c.message);
    }
    // The destination stays untouched even when the records before the broken line were valid, as
    // in sum.hex.
    EXPECT_EQ(dst, Bytes(kLimit, 0xA5)) << "a broken file left bytes behind";
  }
}

TEST(ImageFile, BinaryIsRawAndCutAtTheLimit) {
  TempDir dir;
  const Bytes data = pattern(300);
  writeFile(dir.file("raw.bin"), data);
  Bytes back(256, 0);
  // A raw file larger than the buffer is cut at the buffer size: 300 bytes give 256.
  EXPECT_EQ(image::readImageFile(dir.file("raw.bin"), back.data(), back.size()), 256u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
  // A record file named like a BIN file is read as raw bytes unless told otherwise.
  writeText(dir.file("rec.bin"), ":0100000042BD\n:00000001FF\n");
  // 26 is the text's own length: 14 characters for the first line and 12 for the second.
  EXPECT_EQ(image::readImageFile(dir.file("rec.bin"), back.data(), back.size()), 26u);
  // Read as Intel HEX, the same file holds one byte, 0x42 at address 0.
  EXPECT_EQ(image::readImageFile(dir.file("rec.bin"), back.data(), back.size(), Format::IntelHex), 1u);
  EXPECT_EQ(back[0], 0x42);
}

TEST(ImageFile, MissingFileIsAFileError) {
  TempDir dir;
  Bytes dst(16);
  for (const char* name : {"none.bin", "none.hex", "none.s19"}) {
    SCOPED_TRACE(name);
    try {
      image::readImageFile(dir.file(name), dst.data(), dst.size());
      ADD_FAILURE() << "read a missing file";
    } catch (const files::FileError& e) {
      // rfind(..., 0) == 0 checks that the message begins with the prefix, whatever system text
      // follows it.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + dir.file(name) + "\".", 0), 0u) << e.what();
    }
  }
}

TEST(ImageFile, FormatFromExtensionAndName) {
  const std::pair<const char*, Format> byPath[] = {
      {"a.hex", Format::IntelHex}, {"A.IHEX", Format::IntelHex}, {"a.s19", Format::SRecord},
      {"a.S28", Format::SRecord},  {"a.s37", Format::SRecord},   {"a.srec", Format::SRecord},
      {"a.mot", Format::SRecord},  {"a.bin", Format::Binary},    {"a.eep", Format::Binary},
      {"hex", Format::Binary},     {"dir.hex/a", Format::Binary}, {"a.ihx", Format::IntelHex},
  };
  // Extensions match without regard to case. "hex" with no dot and "dir.hex/a" are binary, so only
  // the last component's extension counts, and unknown extensions such as .eep read as binary.
  for (auto [path, format] : byPath) EXPECT_EQ(image::formatFromPath(path), format) << path;
  EXPECT_EQ(image::formatFromName("ihex"), Format::IntelHex);
  EXPECT_EQ(image::formatFromName("SREC"), Format::SRecord);
  EXPECT_EQ(image::formatFromName("bin"), Format::Binary);
  EXPECT_EQ(image::formatFromName("auto"), Format::Auto);
  for (const char* srec : {"s19", "s28", "s37", "mot"}) EXPECT_EQ(image::formatFromName(srec), Format::SRecord) << srec;
  // An unknown format name gives nullopt rather than a fallback format.
  EXPECT_EQ(image::formatFromName("elf"), std::nullopt);
}

// Every dialog offers the formats from one list; each pattern there reads as its format.
TEST(ImageFile, DialogFiltersNameEachFormatByItsExtensions) {
  const auto& filters = image::imageFilters();
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].format, Format::Binary);  // BIN first
  for (const auto& f : filters) {
    // Patterns are separated by spaces. Dropping the leading '*' and prefixing "a" turns "*.hex"
    // into "a.hex".
    std::istringstream patterns(f.patterns);
    for (std::string pattern; patterns >> pattern;)
      EXPECT_EQ(image::formatFromPath("a" + pattern.substr(1)), f.format) << pattern;
  }
  EXPECT_EQ(filters[1].text(), "Intel HEX (*.hex *.ihex *.ihx)");
  // A filter with empty text shows only its pattern, and filters are joined with ";;".
  EXPECT_EQ(image::joinFilters({{"", "*.bin", Format::Binary}, {"All files", "*", Format::Auto}}), "*.bin;;All files (*)");
  // The combined "Image files" entry comes first and lists every format's patterns, and "All files
  // (*)" comes last.
  EXPECT_EQ(std::string(image::dialogFilters()),
            "Image files (*.bin *.hex *.ihex *.ihx *.s19 *.s28 *.s37 *.srec *.mot);;BIN (*.bin);;"
            "Intel HEX (*.hex *.ihex *.ihx);;Motorola S-record (*.s19 *.s28 *.s37 *.srec *.mot);;All files (*)");
}

// swap16 swaps each pair of bytes and leaves an odd last byte where it is.
TEST(ImageFile, Swap16SwapsEachWordAndLeavesAnOddLastByte) {
  Bytes b{0x01, 0x02, 0x03, 0x04, 0x05};
  image::swap16(b.data(), b.size());
  EXPECT_EQ(b, (Bytes{0x02, 0x01, 0x04, 0x03, 0x05}));
}

}  // namespace
}  // namespace quillet::testing
