// The comparison behind every verify.
#include <gtest/gtest.h>

#include <algorithm>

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

// A verify told to leave ranges out (a serial number per chip): the bytes there are never
// compared and the verdict counts them once each; every other byte is judged as ever.
TEST(ImageCompare, SkippedRangesAreLeftOutAndCounted) {
  Bytes file(256, 0x11);
  Bytes chip = file;
  for (std::size_t i = 0x10; i < 0x14; ++i) chip[i] = 0xE0;  // the serial number
  using R = image::SkipRange;
  struct Case {
    std::string what;
    Bytes file, chip;
    std::vector<R> skip;
    std::string text;
    std::uint64_t skipped;
  };
  Bytes alsoOff = chip;
  alsoOff[0x80] = 0x22;
  const Case cases[] = {
      {"no ranges: as ever", file, chip, {}, "Differs: 4 bytes in 0x0000-0x00FF, first at 0x0010 (file 11, chip E0)", 0},
      {"the number's range", file, chip, {{0x10, 4}}, "Verified (0x0000-0x00FF, 4 bytes skipped).", 4},
      {"overlapping ranges count once", file, chip, {{0x10, 2}, {0x11, 3}, {0x10, 1}},
       "Verified (0x0000-0x00FF, 4 bytes skipped).", 4},
      {"a range too short", file, chip, {{0x10, 3}},
       "Differs: 1 byte in 0x0000-0x00FF (3 bytes skipped), first at 0x0013 (file 11, chip E0)", 3},
      {"a difference outside", file, alsoOff, {{0x10, 4}},
       "Differs: 1 byte in 0x0000-0x00FF (4 bytes skipped), first at 0x0080 (file 11, chip 22)", 4},
      // Past a short file the chip must hold 0xFF, as ever, but not in a range.
      {"past the file's end", Bytes(0x10, 0x11), [] { Bytes b(256, 0xFF); std::fill_n(b.begin(), 0x10, 0x11); b[0xFE] = 1; return b; }(),
       {{0xF0, 0x10}}, "Verified (0x0000-0x00FF, 16 bytes skipped).", 16},
      {"a range reaching past the chip", file, chip, {{0x10, 4}, {0xFF, 100}, {0x1000, 4}},
       "Verified (0x0000-0x00FF, 5 bytes skipped).", 5},
      {"one byte", file, chip, {{0x10, 4}, {0, 1}}, "Verified (0x0000-0x00FF, 5 bytes skipped).", 5},
  };
  for (const auto& c : cases) {
    const auto r = image::compareWithChip(c.file, c.file.size(), c.chip, true, c.skip);
    EXPECT_EQ(image::comparisonText(r), c.text) << c.what;
    EXPECT_EQ(r.skipped, c.skipped) << c.what;
  }
  // A file longer than the chip never verifies, whatever is left out.
  const auto longer = image::compareWithChip(file, 300, chip, true, std::vector<R>{{0, 256}});
  EXPECT_EQ(image::comparisonText(longer), "Differs: the file has 300 bytes, the chip 256.");
}

TEST(ImageCompare, WrittenImageIsTheFileCutOrFilledWithFF) {
  EXPECT_EQ(image::writtenImage(Bytes{1, 2}, 4), (Bytes{1, 2, 0xFF, 0xFF}));
  EXPECT_EQ(image::writtenImage(Bytes{1, 2, 3, 4, 5}, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image::writtenImage(Bytes{}, 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace quillet::testing
