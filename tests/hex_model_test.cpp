// The hex view's data without a window: the rows a user reads, words in both byte orders, the
// differences of a compare, going to an offset and finding bytes or text, and the edits of
// image A with their undo history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_model.h"
#include "text/hex_digits.h"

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
      {"DE AD\r\nBE EF\n", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},  // copied lines
      {"0xDE\n0xAD", Bytes{0xDE, 0xAD}},
      {"DE\nXY", std::nullopt},
      {"\r\n", std::nullopt},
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

// The one hex reader the libraries share: a digit, and digit pairs as bytes.
TEST(HexDigits, DigitsAndPairs) {
  EXPECT_EQ(hexDigit('0'), 0);
  EXPECT_EQ(hexDigit('9'), 9);
  EXPECT_EQ(hexDigit('a'), 10);
  EXPECT_EQ(hexDigit('F'), 15);
  for (char c : {'g', 'G', ' ', ':', '\0', 'x', '/', '@', '`'}) EXPECT_EQ(hexDigit(c), -1) << int(c);
  EXPECT_EQ(parseHexPairs("DEad01"), (std::vector<std::uint8_t>{0xDE, 0xAD, 0x01}));
  EXPECT_EQ(parseHexPairs(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(parseHexPairs("ABC"), std::nullopt);
  EXPECT_EQ(parseHexPairs("0G"), std::nullopt);
  EXPECT_EQ(parseHexPairs("DE AD"), std::nullopt);
}

// Typing over bytes: two digits are one step, undo and redo walk the steps, and the modified
// state follows the saved point wherever undo and redo lead.
TEST(HexModelEdit, TypedBytesUndoRedoAndTheSavedPoint) {
  HexModel m(Bytes(32, 0x00));
  EXPECT_FALSE(m.modified());
  EXPECT_FALSE(m.canUndo());
  // "4", then "1" at offset 5: the high digit first, then the whole byte, as one step.
  ASSERT_TRUE(m.setByte(5, 0x40));
  ASSERT_TRUE(m.setByte(5, 0x41, /*amend=*/true));
  ASSERT_TRUE(m.setByte(6, 0x42));
  EXPECT_EQ(m.bytes()[5], 0x41);
  EXPECT_EQ(m.bytes()[6], 0x42);
  EXPECT_TRUE(m.modified());

  EXPECT_EQ(m.undo(), (image::ByteRange{6, 1}));
  EXPECT_EQ(m.bytes()[6], 0x00);
  EXPECT_EQ(m.undo(), (image::ByteRange{5, 1}));
  EXPECT_EQ(m.bytes(), Bytes(32, 0x00));  // one undo took the whole typed byte back
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(m.undo(), std::nullopt);
  EXPECT_EQ(m.redo(), (image::ByteRange{5, 1}));
  EXPECT_EQ(m.bytes()[5], 0x41);
  EXPECT_TRUE(m.modified());

  // Saved here: undo makes it modified again, redo back to the saved point does not.
  m.markSaved();
  EXPECT_FALSE(m.modified());
  m.undo();
  EXPECT_TRUE(m.modified());
  m.redo();
  EXPECT_FALSE(m.modified());
  // The second digit after a save starts a step of its own, so the saved point stays reachable.
  ASSERT_TRUE(m.setByte(5, 0x4F, /*amend=*/true));
  EXPECT_TRUE(m.modified());
  m.undo();
  EXPECT_EQ(m.bytes()[5], 0x41);
  EXPECT_FALSE(m.modified());

  // A new edit after an undo drops the redo: a saved point there is gone for good.
  m.redo();
  m.markSaved();
  m.undo();
  ASSERT_TRUE(m.setByte(0, 0x99));
  EXPECT_FALSE(m.canRedo());
  EXPECT_TRUE(m.modified());
  m.undo();
  EXPECT_TRUE(m.modified());  // 5 holds 0x41 again, not the saved 0x4F

  // Typing a byte back to what it was is no step; writing equal bytes neither.
  HexModel same(Bytes{0x10, 0x20});
  ASSERT_TRUE(same.setByte(0, 0x30));
  ASSERT_TRUE(same.setByte(0, 0x10, /*amend=*/true));
  EXPECT_FALSE(same.canUndo());
  EXPECT_FALSE(same.modified());
  EXPECT_FALSE(same.overwrite(0, Bytes{0x10, 0x20}));
  EXPECT_FALSE(same.canUndo());

  // A new image starts a new history.
  m.setBytes(Bytes(4, 0xFF));
  EXPECT_FALSE(m.canUndo());
  EXPECT_FALSE(m.modified());
}

// The bytes marked as edited: those that differ from what A held when it was set, saved or
// written to a device; written ones stay unsaved in the file.
TEST(HexModelEdit, EditedBytesUntilSavedOrWritten) {
  HexModel m(Bytes(32, 0x00));
  const auto edited = [&m] {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < 40; ++i)
      if (m.edited(i)) at.push_back(i);
    return at;
  };
  ASSERT_TRUE(m.setByte(3, 0x30));
  ASSERT_TRUE(m.fill({8, 3}, Bytes{0x00, 0x11}));  // 8 and 10 keep their 00
  EXPECT_EQ(edited(), (std::vector<std::size_t>{3, 9}));
  ASSERT_TRUE(m.setByte(3, 0x00));  // typed back: no longer edited, though a step
  EXPECT_EQ(edited(), (std::vector<std::size_t>{9}));
  EXPECT_TRUE(m.modified());

  EXPECT_TRUE(m.anyEdited());
  const Bytes sent = m.bytes();
  ASSERT_TRUE(m.setByte(12, 0x12));  // typed while the device was busy: not on it
  m.markWritten(sent);
  EXPECT_EQ(edited(), (std::vector<std::size_t>{12}));
  m.undo();
  EXPECT_EQ(edited(), std::vector<std::size_t>{});
  EXPECT_FALSE(m.anyEdited());
  EXPECT_TRUE(m.modified());  // on the device, not in the file
  m.markWritten(Bytes(31, 0x00));  // not A's length: nothing
  EXPECT_FALSE(m.anyEdited());
  m.undo();  // 3 back to 30: the device holds 00 there
  EXPECT_EQ(edited(), (std::vector<std::size_t>{3}));

  m.markSaved();
  EXPECT_EQ(edited(), std::vector<std::size_t>{});
  EXPECT_FALSE(m.modified());
  m.undo();
  EXPECT_EQ(edited(), (std::vector<std::size_t>{9}));

  m.setBytes(Bytes(4, 0xFF));
  EXPECT_EQ(edited(), std::vector<std::size_t>{});
}

TEST(HexModelEdit, EditsStayWithinTheImage) {
  HexModel m(Bytes(16, 0xFF));
  const Bytes before = m.bytes();
  const struct {
    std::size_t offset;
    Bytes bytes;
    bool done;
  } cases[] = {
      {0, {0x01}, true},        {15, {0x02}, true},      {14, {0x03, 0x04}, true},
      {15, {0x05, 0x06}, false}, {16, {0x07}, false},    {SIZE_MAX, {0x08}, false},
      {0, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(m.overwrite(c.offset, c.bytes), c.done) << c.offset << " +" << c.bytes.size();
  EXPECT_EQ(m.bytes().size(), 16u);
  EXPECT_EQ(m.bytes()[0], 0x01);
  EXPECT_EQ(m.bytes()[14], 0x03);
  EXPECT_EQ(m.bytes()[15], 0x04);
  EXPECT_FALSE(m.setByte(16, 0x00));
  EXPECT_FALSE(m.fill({10, 7}, Bytes{0x00}));
  EXPECT_FALSE(m.fill({SIZE_MAX, 2}, Bytes{0x00}));
  EXPECT_FALSE(m.fill({0, 4}, Bytes{}));
  while (m.undo()) {
  }
  EXPECT_EQ(m.bytes(), before);
}

TEST(HexModelEdit, FillRepeatsAPatternAsOneStep) {
  HexModel m(Bytes(16, 0x00));
  ASSERT_TRUE(m.fill({3, 7}, Bytes{0xDE, 0xAD, 0xBE}));
  EXPECT_EQ(m.rowText(0), "0000  00 00 00 DE AD BE DE AD BE DE 00 00 00 00 00 00  ................");
  ASSERT_TRUE(m.fill({0, 16}, Bytes{0xFF}));
  EXPECT_EQ(m.bytes(), Bytes(16, 0xFF));
  EXPECT_EQ(m.undo(), (image::ByteRange{0, 16}));
  EXPECT_EQ(m.bytes()[9], 0xDE);
  EXPECT_EQ(m.undo(), (image::ByteRange{3, 7}));
  EXPECT_EQ(m.bytes(), Bytes(16, 0x00));
}

// In compare mode only A changes, and the differences follow each edit, undo and redo.
TEST(HexModelEdit, DifferencesFollowTheEdits) {
  Bytes a(40, 0x00), b(40, 0x00);
  b[3] = 0x33;
  b[20] = 0x20;
  b.push_back(0xEE);  // only B has offset 40
  HexModel m(a);
  m.compareWith(b);
  ASSERT_EQ(m.differences(), (std::vector<std::size_t>{3, 20, 40}));
  ASSERT_TRUE(m.setByte(3, 0x33));  // now alike
  ASSERT_TRUE(m.setByte(7, 0x77));  // now different
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{7, 20, 40}));
  ASSERT_TRUE(m.fill({16, 8}, Bytes{0x20}));
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{7, 16, 17, 18, 19, 21, 22, 23, 40}));
  EXPECT_EQ(m.bytes(Side::B), b);
  m.undo();
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{7, 20, 40}));
  m.undo();
  m.undo();
  EXPECT_EQ(m.differences(), (std::vector<std::size_t>{3, 20, 40}));
  m.redo();
  EXPECT_EQ(m.nextDifference(0), 20u);
}

// Past its budget the history lets its oldest steps go; the image stays right, and a saved
// point among them counts as out of reach.
TEST(HexModelEdit, HistoryKeepsItsBudget) {
  constexpr std::size_t kSize = 131072;
  HexModel m(Bytes(kSize, 0x00));
  m.markSaved();
  const std::size_t fills = HexModel::kHistoryBytes / (2 * kSize) + 8;
  for (std::size_t i = 1; i <= fills; ++i) ASSERT_TRUE(m.fill({0, kSize}, Bytes{static_cast<std::uint8_t>(i)}));
  std::size_t undone = 0;
  while (m.undo()) ++undone;
  EXPECT_EQ(undone, HexModel::kHistoryBytes / (2 * kSize));
  EXPECT_EQ(m.bytes(), Bytes(kSize, static_cast<std::uint8_t>(fills - undone)));
  EXPECT_TRUE(m.modified());
}

}  // namespace
}  // namespace quillet::testing
