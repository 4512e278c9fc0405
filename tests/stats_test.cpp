// The counts a run's trace adds up to, per address and in all, and what the target changed
// read against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trace/access.h"
#include "trace/stats.h"

namespace quillet::trace {
namespace {

std::uint16_t wordOf(unsigned op, unsigned address) { return static_cast<std::uint16_t>(op << 14 | address); }

TEST(TraceStats, CountsPerAddressAndInAll) {
  const Geometry g = *Geometry::ofName("93c56 16bit");  // 128 addresses of two bytes
  Decoder d(g);
  Stats s(g);
  const std::vector<std::uint16_t> words = {wordOf(2, 0), wordOf(2, 1), wordOf(2, 1), wordOf(0, 0xC0),
                                            wordOf(1, 1), wordOf(3, 9), wordOf(2, 0x100), wordOf(0, 0x80)};
  for (const std::uint16_t w : words) s.add(d.next(w));
  EXPECT_EQ(s.words(), words.size());
  EXPECT_EQ(s.count(Instruction::Read), 4u);  // the too-wide one counted as a READ but placed nowhere
  EXPECT_EQ(s.count(Instruction::Ewen), 1u);
  EXPECT_EQ(s.count(Instruction::Eral), 1u);
  EXPECT_EQ(s.flagged(kAddressTooWide), 1u);
  EXPECT_EQ(s.flaggedAny(), 1u);

  const AddressCounts one = s.at(1);
  EXPECT_EQ(one.reads, 2u);
  EXPECT_EQ(one.writes, 1u);
  EXPECT_EQ(one.erases, 1u);  // the ERAL at the end
  EXPECT_EQ(one.first, 1u);
  EXPECT_EQ(one.last, 7u);
  const AddressCounts far = s.at(100);  // only the ERAL reached it
  EXPECT_EQ(far.total(), 1u);
  EXPECT_EQ(far.first, 7u);
  EXPECT_EQ(s.addressOfByte(19), 9u);
  EXPECT_EQ(s.addressesTouched(), 128u);
  EXPECT_EQ(s.addressesRead(), 2u);
  EXPECT_DOUBLE_EQ(s.readCoverage(), 2.0 / 128.0);
  EXPECT_EQ(s.hottest(2), (std::vector<std::uint32_t>{1, 0}));
  s.clear();
  EXPECT_EQ(s.words(), 0u);
  EXPECT_FALSE(s.at(1).any());
}

TEST(TraceStats, WhatChangedIsReadAgainstTheTrace) {
  const Geometry g = *Geometry::ofModel(0);
  Decoder d(g);
  Stats s(g);
  for (const std::uint16_t w : {wordOf(0, 0x60), wordOf(1, 0x10), wordOf(1, 0x20), wordOf(3, 0x30)}) s.add(d.next(w));
  std::vector<std::uint8_t> before(128, 0x00), after(128, 0x00);
  after[0x10] = 0xA5;  // written, as traced
  after[0x30] = 0xFF;  // erased, as traced
  after[0x50] = 0x01;  // changed with no traced write
  // 0x20 was written with the byte it held
  const ChangeReport r = whatChanged(before, after, s);
  ASSERT_EQ(r.changes.size(), 3u);
  EXPECT_TRUE(r.changes[0].explained);
  EXPECT_EQ(r.changes[0].offset, 0x10u);
  EXPECT_EQ(r.changes[0].after, 0xA5);
  EXPECT_TRUE(r.changes[1].explained);
  EXPECT_FALSE(r.changes[2].explained);
  EXPECT_EQ(r.unexplained(), 1u);
  ASSERT_EQ(r.unchangedWrites.size(), 1u);
  EXPECT_EQ(r.unchangedWrites[0].address, 0x20u);
  // A shorter download compares only what both hold.
  EXPECT_EQ(whatChanged(before, std::vector<std::uint8_t>(0x20, 0x00), s).unchangedWrites.size(), 1u);
}

}  // namespace
}  // namespace quillet::trace
