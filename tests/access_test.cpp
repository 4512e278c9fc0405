// The trace words read as Microwire instructions, for every model of the catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/catalogue.h"
#include "trace/access.h"

namespace quillet::trace {
namespace {

// Builds a 16-bit trace word with the two-bit opcode in bits 15-14 and the address field below it;
// wordOf(2, 0x10) gives 0x8010, the Read used in the log examples further down.
std::uint16_t wordOf(unsigned op, unsigned address) { return static_cast<std::uint16_t>(op << 14 | address); }

TEST(TraceDecode, EveryModelReadsEachInstruction) {
  for (int m = 0; m < static_cast<int>(device::ee_microwire.size()); ++m) {
    const Geometry g = *Geometry::ofModel(m);
    SCOPED_TRACE(g.model);
    // bits is the width of the address field, top the number of addresses it can hold, and per the
    // bytes in one memory word, so a word address a covers bytes a * per to a * per + per - 1.
    const unsigned bits = g.addrBits, top = 1u << bits, per = g.wordBits / 8;
    // high and next are the two highest bits of the address field, which choose the extended
    // instruction when the opcode is 0; with 7 address bits they are 0x40 and 0x20, giving EWEN
    // 0x60 as on the 93c46 below.
    const unsigned high = 1u << (bits - 1), next = 1u << (bits - 2);
    // 93c56 and 93c76 in 8-bit organisation have one address bit the chip does not look at.
    const unsigned last = (top - 1) % (g.size / per);
    struct Case {
      std::uint16_t word;
      Instruction ins;
      std::uint32_t first, count;
    };
    // first and count are in bytes, so word addresses are scaled by per; EWEN and EWDS touch no
    // bytes, while ERAL and WRAL cover all g.size.
    const std::vector<Case> cases = {
        {wordOf(2, 0), Instruction::Read, 0, per},
        {wordOf(2, top - 1), Instruction::Read, last * per, per},
        {wordOf(1, 5), Instruction::Write, 5 * per, per},
        {wordOf(3, top - 1), Instruction::Erase, last * per, per},
        // The extended instructions: the two highest bits of the field, the rest don't care.
        {wordOf(0, high | next), Instruction::Ewen, 0, 0},
        {wordOf(0, high | next | 1), Instruction::Ewen, 0, 0},
        {wordOf(0, 0), Instruction::Ewds, 0, 0},
        {wordOf(0, next - 1), Instruction::Ewds, 0, 0},
        {wordOf(0, high), Instruction::Eral, 0, g.size},
        {wordOf(0, next), Instruction::Wral, 0, g.size},
    };
    // decodeWord alone keeps no enable state, so even Write, Erase and WRAL here come back with no
    // checks.
    for (const Case& c : cases) {
      const Access a = decodeWord(c.word, g);
      EXPECT_EQ(a.instruction, c.ins) << rawText(c.word);
      EXPECT_EQ(a.firstByte, c.first) << rawText(c.word);
      EXPECT_EQ(a.byteCount, c.count) << rawText(c.word);
      EXPECT_EQ(a.checks, 0) << rawText(c.word);
      EXPECT_EQ(a.word, c.word);
    }
    EXPECT_GE(top * per, g.size);  // the whole memory is addressable, and nothing beyond the field
    // An address of exactly top sets the bit just above the field, so it still decodes as Read but
    // is flagged and covers no bytes.
    const Access wide = decodeWord(wordOf(2, top), g);
    EXPECT_EQ(wide.instruction, Instruction::Read);
    EXPECT_EQ(wide.checks, kAddressTooWide);
    EXPECT_EQ(wide.byteCount, 0u);
    // Opcode 0 with a bit above the field set matches no extended instruction of this model.
    const Access unknown = decodeWord(wordOf(0, top | high | next), g);
    EXPECT_EQ(unknown.instruction, Instruction::Unknown);
    EXPECT_TRUE(unknown.checks & kNotThisModel);
  }
}

TEST(TraceDecode, TheLogsExamplesOnA93c46) {
  const Geometry g = *Geometry::ofName("93C46 8bit");
  EXPECT_EQ(decodeWord(0x8010, g).instruction, Instruction::Read);   // 02:0010
  EXPECT_EQ(decodeWord(0x0060, g).instruction, Instruction::Ewen);   // 00:0060
  EXPECT_EQ(decodeWord(0x4010, g).instruction, Instruction::Write);  // 01:0010
  // A fresh Decoder has seen no EWEN, so its first Write carries the warning that decodeWord alone
  // left off.
  EXPECT_EQ(decodedLine(Decoder(g).next(0x4010), g),
            "#0  01:0010  WRITE  addr 0x10  bytes 0x0010  ! Writes are not enabled (no EWEN since the run "
            "started, or EWDS since): a real chip ignores this.");
  const Geometry w = *Geometry::ofName("93c86 16bit");
  // With 16-bit words, word 0x10 covers bytes 0x20-0x21.
  EXPECT_EQ(decodedLine(decodeWord(0x8010, w), w), "#0  02:0010  READ   addr 0x010  bytes 0x0020-0x0021");
  EXPECT_EQ(decodedLine(decodeWord(0x0000, w), w), "#0  00:0000  EWDS   addr 0x000  bytes -");
  // Neither an unknown name nor a model index past the catalogue gives a geometry.
  EXPECT_FALSE(Geometry::ofName("24c02"));
  EXPECT_FALSE(Geometry::ofModel(10));
}

TEST(TraceDecode, WritesCountAsEnabledOnlyBetweenEwenAndEwds) {
  const Geometry g = *Geometry::ofModel(0);  // 93c46 8bit: EWEN 0x60, EWDS 0x00, ERAL 0x40, WRAL 0x20
  Decoder d(g);
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> run = {
      {wordOf(2, 1), 0},                  // reads need nothing
      {wordOf(1, 1), kWriteNotEnabled},   // before any EWEN
      {wordOf(0, 0x40), kWriteNotEnabled},  // ERAL too
      {wordOf(0, 0x60), 0},               // EWEN
      {wordOf(1, 1), 0},
      {wordOf(3, 2), 0},
      {wordOf(0, 0x20), 0},               // WRAL
      {wordOf(0, 0x00), 0},               // EWDS
      {wordOf(3, 2), kWriteNotEnabled},
      {wordOf(2, 0x7F), 0},
  };
  for (std::size_t i = 0; i < run.size(); ++i) {
    // seq numbers the words from 0 and atUs carries the timestamp passed in, 10 units apart here.
    const Access a = d.next(run[i].first, static_cast<std::int64_t>(i) * 10);
    EXPECT_EQ(a.seq, i);
    EXPECT_EQ(a.atUs, static_cast<std::int64_t>(i) * 10);
    EXPECT_EQ(a.checks, run[i].second) << "word " << i << " " << rawText(run[i].first);
  }
  // lost() flags only the next access; the one after it is clear again.
  d.lost();
  EXPECT_EQ(d.next(wordOf(2, 3)).checks, kWordsLost);
  EXPECT_EQ(d.next(wordOf(2, 3)).checks, 0);
  // The set flags are named, joined by commas.
  EXPECT_EQ(checkNames(kWordsLost | kWriteNotEnabled), "write-not-enabled,words-lost");
}

}  // namespace
}  // namespace quillet::trace
