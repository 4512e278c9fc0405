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

TEST(ImageCompare, WrittenImageIsTheFileCutOrFilledWithFF) {
  EXPECT_EQ(image::writtenImage(Bytes{1, 2}, 4), (Bytes{1, 2, 0xFF, 0xFF}));
  EXPECT_EQ(image::writtenImage(Bytes{1, 2, 3, 4, 5}, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image::writtenImage(Bytes{}, 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace quillet::testing
