// The comparison behind every verify.
#include <gtest/gtest.h>

#include "image/compare.h"

namespace quillet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ImageCompare, CountsDifferencesAndShowsTheFirst) {
  Bytes file(0x400, 0x12);
  Bytes chip = file;
  for (std::size_t i = 0x1F0; i < 0x1F0 + 17; ++i) chip[i] = 0x34;
  struct Case {
    Bytes file, chip;
    std::string text;
  };
  const Case cases[] = {
      {file, file, "Verified (0x0000-0x03FF)."},
      {file, chip, "Differs: 17 bytes in 0x0000-0x03FF, first at 0x01F0 (file 12, chip 34)"},
      {Bytes{0xAB}, Bytes{0xAC}, "Differs: 1 byte in 0x0000-0x0000, first at 0x0000 (file AB, chip AC)"},
      // A chip larger than 64 KiB shows all of its address.
      {Bytes(0x10001, 0), [] { Bytes b(0x10001, 0); b[0x10000] = 0xFF; return b; }(),
       "Differs: 1 byte in 0x0000-0x10000, first at 0x10000 (file 00, chip FF)"},
      // Lengths that differ: the missing side shows as --.
      {Bytes{1, 2, 3}, Bytes{1, 2}, "Differs: 1 byte in 0x0000-0x0002, first at 0x0002 (file 03, chip --)"},
      {Bytes{}, Bytes{9, 9}, "Differs: 2 bytes in 0x0000-0x0001, first at 0x0000 (file --, chip 09)"},
  };
  for (const auto& c : cases) EXPECT_EQ(image::comparisonText(image::compareBytes(c.file, c.chip)), c.text);
}

// What a verify (padded: the file as the chip holds it once written) and the emulator's compare
// (only the file's own bytes, as an upload writes them) judge, and that they say so.
TEST(ImageCompare, EachCompareJudgesARangeAndSaysIt) {
  const Bytes chip(2048, 0xFF);
  Bytes file(128, 0xFF);
  file[0x10] = 0x00;
  file[0x20] = 0x00;
  struct Case {
    const char* what;
    Bytes file;
    std::uint64_t length;
    bool padded;
    std::uint64_t judged;
    std::size_t differing;
    std::string text;
  };
  const Case cases[] = {
      {"short file, padded", file, 128, true, 2048, 2,
       "Differs: 2 bytes in 0x0000-0x07FF, first at 0x0010 (file 00, chip FF)"},
      {"short file, its own bytes", file, 128, false, 128, 2,
       "Differs: 2 bytes in 0x0000-0x007F, first at 0x0010 (file 00, chip FF)"},
      {"equal over its own bytes", Bytes(128, 0xFF), 128, false, 128, 0, "Verified (0x0000-0x007F)."},
      {"empty file, its own bytes", Bytes{}, 0, false, 0, 0, "Verified (no bytes)."},
      {"longer file", Bytes(2048, 0xFF), 4096, true, 4096, 2048, "Differs: the file has 4096 bytes, the chip 2048."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = image::compareWithChip(c.file, c.length, chip, c.padded);
    EXPECT_EQ(r.judged, c.judged);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(image::comparisonText(r), c.text);
  }
}

TEST(ImageCompare, WrittenImageIsTheFileCutOrFilledWithFF) {
  EXPECT_EQ(image::writtenImage(Bytes{1, 2}, 4), (Bytes{1, 2, 0xFF, 0xFF}));
  EXPECT_EQ(image::writtenImage(Bytes{1, 2, 3, 4, 5}, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image::writtenImage(Bytes{}, 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace quillet::testing
