// The simulated device sends what fell due in the order it fell due, whichever queue held it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/protocol.h"
#include "sim/firmware.h"

namespace quillet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

void frame(sim::Firmware& fw, std::uint8_t code, Bytes payload, std::int64_t now) {
  Bytes f{static_cast<std::uint8_t>(payload.size() + 1), code};
  std::uint8_t check = code;
  for (auto b : payload) {
    f.push_back(b);
    check ^= b;
  }
  f.push_back(check);
  fw.hostWrite(f.data(), f.size(), now);
}

Bytes takeAll(sim::Firmware& fw, std::int64_t now) {
  fw.advance(now);
  Bytes out(fw.available());
  fw.take(out.data(), out.size());
  return out;
}

TEST(SimOutput, ByteQueuedForNowComesAfterTraceWordsDueEarlier) {
  sim::Config cfg;
  cfg.target = {{2, 0x31A, std::nullopt}, {1, 0x005, 0x77}};
  sim::Firmware fw(cfg);
  fw.setDtr(true, 0);
  takeAll(fw, 100);  // the ready byte
  frame(fw, link::CMD_SETUP, {0, 7, 8, 0}, 100);
  frame(fw, link::CMD_RUN, {1}, 100);
  EXPECT_THAT(takeAll(fw, 100), ElementsAre(0x01, 0x00, 0x00, link::SYNC_BYTE));
  // Nobody reads while both trace words fall due (at 101 and 102); then a byte for "now".
  fw.sendRaw({0x42}, 160);
  EXPECT_THAT(takeAll(fw, 160), ElementsAre(0x1A, 0x83, 0x05, 0x40, 0x42));
}

TEST(SimOutput, SnifferTextAndQueuedBytesInterleaveByTime) {
  sim::Config cfg;
  cfg.sniffLines = {"A", "B"};
  cfg.sniffLineMs = 20;
  sim::Firmware fw(cfg);
  fw.setDtr(true, 0);
  takeAll(fw, 100);
  frame(fw, link::CMD_SETUP, {1, 0, 11, 0}, 100);
  frame(fw, link::CMD_RUN, {0}, 100);
  takeAll(fw, 100);
  fw.sendRaw({'x'}, 130);  // between the lines due at 120 and 140
  EXPECT_EQ(takeAll(fw, 150), (Bytes{'A', 'x', 'B'}));
}

}  // namespace
}  // namespace quillet::testing
