// The hex view's data without a window: the rows a user reads, words in both byte orders, the
// differences of a compare, going to an offset and finding bytes or text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_model.h"

namespace quillet::testing {
namespace {

using image::ByteOrder;
using image::HexModel;
using image::Side;
using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HexModel, RowsShowOffsetBytesAndPrintableCharacters) {
  Bytes b = text("Hello, Tessaly!\n");
  b.push_back(0x00);
  b.push_back(0x7F);
  b.push_back(0xFF);
  HexModel m(b);
  ASSERT_EQ(m.rowCount(), 2u);
  EXPECT_EQ(m.rowText(0), "0000  48 65 6C 6C 6F 2C 20 54 65 73 73 61 6C 79 21 0A  Hello, Tessaly!.");
  // A short last row keeps its columns.
  EXPECT_EQ(m.rowText(1), "0010  00 7F FF                                         ...");

  // The offset column widens for images past 64 KiB.
  HexModel big(Bytes(0x20000, 0xFF));
  EXPECT_EQ(big.rowCount(), 0x2000u);
  EXPECT_EQ(big.rowText(0x1FFF).substr(0, 7), "1FFF0  ");
  EXPECT_EQ(HexModel().rowCount(), 0u);
}

TEST(HexModel, WordViewFollowsTheByteOrder) {
  HexModel m(Bytes{0x12, 0x34, 0xAB, 0xCD, 0x41});
  m.setWordView(true);
  EXPECT_EQ(m.rowText(0), "0000  1234 ABCD 41.." + std::string(5 * 5 + 2, ' ') + ".4..A");
  EXPECT_EQ(m.wordAt(Side::A, 2), 0xABCD);
  m.setByteOrder(ByteOrder::LowFirst);
  EXPECT_EQ(m.rowText(0), "0000  3412 CDAB ..41" + std::string(5 * 5 + 2, ' ') + ".4..A");
  EXPECT_EQ(m.wordAt(Side::A, 2), 0xCDAB);
  EXPECT_EQ(m.wordAt(Side::A, 4), std::nullopt);
}

TEST(HexModel, CompareFindsEveryDifferenceAndSteps) {
  Bytes a(64, 0x00), b(64, 0x00);
  b[3] = 1;
  b[17] = 2;
  b[40] = 3;
  b.push_back(0xEE);  // only B has offset 64
  HexModel m(a);
  EXPECT_EQ(m.differenceCount(), 0u);
  m.compareWith(b);
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{3, 17, 40, 64}));
  EXPECT_EQ(m.length(), 65u);
  EXPECT_EQ(m.rowCount(), 5u);
  EXPECT_TRUE(m.differs(17));
  EXPECT_FALSE(m.differs(18));
  EXPECT_EQ(m.byteText(Side::A, 64), "  ");
  EXPECT_EQ(m.byteText(Side::B, 64), "EE");

  const struct {
    std::size_t from;
    std::optional<std::size_t> next, previous;
  } steps[] = {{0, 3, std::nullopt}, {3, 3, std::nullopt}, {4, 17, 3}, {41, 64, 40}, {65, std::nullopt, 64}};
  for (const auto& s : steps) {
    EXPECT_EQ(m.nextDifference(s.from), s.next) << "from " << s.from;
    EXPECT_EQ(m.previousDifference(s.from), s.previous) << "before " << s.from;
  }

  // A new image A is compared again; ending the compare forgets B.
  a[3] = 1;
  m.setBytes(a);
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{17, 40, 64}));
  m.endCompare();
  EXPECT_EQ(m.differenceCount(), 0u);
  EXPECT_EQ(m.length(), 64u);
}

TEST(HexModel, FindsBytesAndTextWrappingRound) {
  Bytes b = text("..AB..AB..");
  b[9] = 0xDE;
  HexModel m(b);
  m.compareWith(text("xyAB"));
  const auto needle = text("AB");
  EXPECT_EQ(m.find(needle, 0), 2u);
  EXPECT_EQ(m.find(needle, 3), 6u);
  EXPECT_EQ(m.find(needle, 7), 2u);  // past the last one: from the start again
  EXPECT_EQ(m.find(text("B.."), 8), 3u);
  EXPECT_EQ(m.find(Bytes{0x2E, 0xDE}, 0), 8u);
  EXPECT_EQ(m.find(text("zz"), 0), std::nullopt);
  EXPECT_EQ(m.find(text("xy"), 0), std::nullopt);
  EXPECT_EQ(m.find(text("xy"), 0, Side::B), 0u);
  EXPECT_EQ(m.find(Bytes{}, 0), std::nullopt);
}

// A blank chip and a long pasted pattern: the search must neither miss a match that overlaps
// near-matches nor take time in proportion to image times pattern (a benchmark times it).
TEST(HexModel, FindsLongPatternsOnABlankImage) {
  Bytes blank(128 * 1024, 0xFF);
  Bytes marked = blank;
  marked[0x10000] = 0x00;
  Bytes oneByteFirst(32 * 1024, 0xFF);
  oneByteFirst.front() = 0x00;
  const Bytes allFF(32 * 1024, 0xFF);
  const struct {
    const char* name;
    const Bytes& image;
    const Bytes& needle;
    std::size_t from;
    std::optional<std::size_t> found;
  } cases[] = {
      {"absent", blank, oneByteFirst, 0, std::nullopt},
      {"after the mark", marked, oneByteFirst, 0x100, 0x10000},
      {"wrapping to a match that runs past from", marked, oneByteFirst, 0x10001, 0x10000},
      {"blank run at from", blank, allFF, 0x10, 0x10},
      {"too near the end: from the start", blank, allFF, 0x1A000, 0},
      {"blank run must not cross the mark", marked, allFF, 0x9000, 0x10001},
  };
  for (const auto& c : cases) EXPECT_EQ(HexModel(c.image).find(c.needle, c.from), c.found) << c.name;
  // Repeats inside the pattern: a partial match must hand over to the next candidate.
  HexModel m(text("ABABABACABAB"));
  EXPECT_EQ(m.find(text("ABABAC"), 0), 2u);
  EXPECT_EQ(m.find(text("ABAB"), 3), 8u);
  EXPECT_EQ(m.find(text("ABAB"), 9), 0u);
}

TEST(HexModel, ParsesWhatTheUserTypes) {
  const struct {
    const char* typed;
    std::optional<Bytes> bytes;
  } hexCases[] = {
      {"DE AD be ef", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
      {"deadbeef", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
      {"0xDE,0x0A", Bytes{0xDE, 0x0A}},
      {"A 5", Bytes{0x0A, 0x05}},
      {"ABC", std::nullopt},
      {"XY", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : hexCases) EXPECT_EQ(image::parseHexBytes(c.typed), c.bytes) << c.typed;

  const struct {
    const char* typed;
    std::optional<std::size_t> offset;
  } offsetCases[] = {{"1F0", 0x1F0}, {" 0x1f0 ", 0x1F0}, {"20000", 0x20000}, {"", std::nullopt}, {"12G", std::nullopt}};
  for (const auto& c : offsetCases) EXPECT_EQ(image::parseOffset(c.typed), c.offset) << c.typed;
  EXPECT_EQ(HexModel::rowOf(0x1F0), 0x1Fu);
}

}  // namespace
}  // namespace quillet::testing
