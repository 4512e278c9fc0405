// The model catalogue and the CMD_SETUP request built from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/catalogue.h"
#include "link/protocol.h"
#include "tests/sim_fixture.h"

namespace quillet::device {
namespace {

using ::testing::ElementsAre;
using Payload = std::array<std::uint8_t, 4>;

// modelNames returns each family's models in table order, and a model's index in this list is the
// number that modelSize and setupPayload take; a family number with no table, such as 2, gives an
// empty list.
TEST(Catalogue, NamesInTableOrder) {
  EXPECT_THAT(modelNames(kFamilyMicrowire),
              ElementsAre("93c46 8bit", "93c46 16bit", "93c56 8bit", "93c56 16bit", "93c66 8bit", "93c66 16bit",
                          "93c76 8bit", "93c76 16bit", "93c86 8bit", "93c86 16bit"));
  EXPECT_THAT(modelNames(kFamilyI2C), ElementsAre("24c01", "24c02", "24c04", "24c08", "24c16", "24c32", "24c64",
                                                  "24c128", "24c256", "24c512", "24c1024"));
  EXPECT_TRUE(modelNames(2).empty());
  // Index 10 of the I2C list is 24c1024, 131072 bytes; index 7 of the Microwire list is 93c76
  // 16bit, 1024 bytes.
  EXPECT_EQ(modelSize(kFamilyI2C, 10), 131072);
  EXPECT_EQ(modelSize(kFamilyMicrowire, 7), 1024);
}

// Each payload is the family byte, two geometry bytes, then the mode byte; the mode changes only
// that last byte. The rows show that 93c56 and 93c66 send the same bytes, as do 93c76 and 93c86,
// so the payload alone does not tell those models apart.
TEST(SetupPayload, EveryRowInBothModes) {
  // family, geometry bytes: Microwire addr_bits word_bits; I2C 0 addr_bits.
  const std::vector<std::array<std::uint8_t, 3>> microwire = {
      {0, 7, 8}, {0, 6, 16}, {0, 9, 8}, {0, 8, 16}, {0, 9, 8}, {0, 8, 16}, {0, 11, 8}, {0, 10, 16}, {0, 11, 8}, {0, 10, 16}};
  const std::vector<std::array<std::uint8_t, 3>> i2c = {{1, 0, 11}, {1, 0, 11}, {1, 0, 11}, {1, 0, 11},
                                                        {1, 0, 11}, {1, 0, 16}, {1, 0, 16}, {1, 0, 16},
                                                        {1, 0, 16}, {1, 0, 16}, {1, 0, 16}};
  for (std::uint8_t mode : {kModeRun, kModeProgrammer}) {
    for (std::size_t m = 0; m < microwire.size(); ++m) {
      const auto& g = microwire[m];
      // Streaming the index names the failing row when an expectation fails.
      EXPECT_EQ(setupPayload(kFamilyMicrowire, static_cast<int>(m), mode), (Payload{g[0], g[1], g[2], mode})) << m;
    }
    for (std::size_t m = 0; m < i2c.size(); ++m) {
      const auto& g = i2c[m];
      EXPECT_EQ(setupPayload(kFamilyI2C, static_cast<int>(m), mode), (Payload{g[0], g[1], g[2], mode})) << m;
    }
  }
  // The worked examples.
  EXPECT_EQ(setupPayload(kFamilyMicrowire, 5, kModeRun), (Payload{0x00, 0x08, 0x10, 0x00}));
  // 24c256 is I2C index 8, and its 0x10 is 16 address bits; at 48, 24c02 sends 0x0B, 11 address
  // bits.
  EXPECT_EQ(setupPayload(kFamilyI2C, 8, kModeRun), (Payload{0x01, 0x00, 0x10, 0x00}));
  EXPECT_EQ(setupPayload(kFamilyMicrowire, 0, kModeProgrammer), (Payload{0x00, 0x07, 0x08, 0x01}));
  EXPECT_EQ(setupPayload(kFamilyI2C, 1, kModeProgrammer), (Payload{0x01, 0x00, 0x0B, 0x01}));
}

// One raw reply pushed from the simulated firmware and the classification setupExchange must give
// it.
struct ReplyCase {
  const char* name;
  std::vector<std::uint8_t> reply;
  StatusReply result;
};

class SetupReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SetupReply, IsJudgedFrameThenLengthThenStatus) {
  testing::SimBench b;
  ASSERT_TRUE(b.open());
  b.fw().sendRaw(GetParam().reply, 0);  // the device is held in reset: only this reply comes
  EXPECT_EQ(setupExchange(*b.conn, kFamilyMicrowire, 9, kModeRun), GetParam().result);
  // As these bytes show, the first byte counts the code and the four payload bytes, 00 0A 10 00
  // for Microwire row 9 in run mode, and the last is the XOR of those five, where the zero bytes
  // drop out.
  EXPECT_THAT(b.wire(), ElementsAre(0x05, 0x03, 0x00, 0x0A, 0x10, 0x00, 0x03 ^ 0x0A ^ 0x10));
}

// The reply bytes here follow the same framing: {01, 00, 00} is a one-byte body holding status 0
// with check 0. A bad check or no reply is FrameFailed even before the length is looked at; a body
// of 0 or 2 bytes is WrongLength; only a one-byte body with a good check reaches the status test.
INSTANTIATE_TEST_SUITE_P(Replies, SetupReply,
                         ::testing::Values(ReplyCase{"Accepted", {0x01, 0x00, 0x00}, StatusReply::Accepted},
                                           ReplyCase{"Refused", {0x01, 0x05, 0x05}, StatusReply::Refused},
                                           ReplyCase{"TwoByteBody", {0x02, 0x00, 0x00, 0x00}, StatusReply::WrongLength},
                                           ReplyCase{"EmptyBody", {0x00, 0x00}, StatusReply::WrongLength},
                                           ReplyCase{"BadCheck", {0x01, 0x00, 0x01}, StatusReply::FrameFailed},
                                           ReplyCase{"Nothing", {}, StatusReply::FrameFailed}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillet::device
