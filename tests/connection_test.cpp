// The link operations and command frames against the simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/protocol.h"
#include "tests/sim_fixture.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A frame is a length byte counting the command and payload, the command, the payload, then the
// XOR of command and payload: 01 81 81 for the bare CMD_VERSION, and 03 03 10 20 33 for 0x03 with
// two bytes, as 0x03^0x10^0x20 = 0x33.
TEST(SendCmd, PutsTheFrameOnTheWire) {
  SimBench b;
  ASSERT_TRUE(b.open());
  b.conn->send_cmd(link::CMD_VERSION, nullptr, 0);
  const std::uint8_t payload[] = {0x10, 0x20};
  b.conn->send_cmd(0x03, payload, 2);
  EXPECT_THAT(b.wire(), ElementsAre(0x01, 0x81, 0x81, 0x03, 0x03, 0x10, 0x20, 0x33));
}

// One reply fed to get_cmd: the raw bytes the simulated firmware sends, the result expected, and
// the bytes expected at the start of the destination.
struct ReplyCase {
  const char* name;
  Bytes reply;
  int result;
  Bytes body;
};

class GetCmd : public ::testing::TestWithParam<ReplyCase> {};

// get_cmd returns the body length, -1 on silence, -2 when fewer bytes arrive than the length byte
// promises, and -3 when the check byte is not the XOR of the body; the check byte and any partial
// body are still copied into dst.
TEST_P(GetCmd, JudgesTheReply) {
  const ReplyCase& c = GetParam();
  SimBench b;
  ASSERT_TRUE(b.open());
  b.fw().sendRaw(c.reply, 0);
  std::array<std::uint8_t, 256> dst{};
  EXPECT_EQ(b.conn->get_cmd(dst), c.result);
  EXPECT_TRUE(std::equal(c.body.begin(), c.body.end(), dst.begin()));
}

// The name lambda makes each case's name the test's suffix. An empty body checks against 0, since
// the XOR of nothing is 0; 0x41^0x42 = 0x03 makes TwoBytes good.
INSTANTIATE_TEST_SUITE_P(
    Frames, GetCmd,
    ::testing::Values(ReplyCase{"EmptyBody", {0x00, 0x00}, 0, {}},
                      ReplyCase{"EmptyBodyBadCheck", {0x00, 0x07}, -3, {}},
                      ReplyCase{"TwoBytes", {0x02, 0x41, 0x42, 0x03}, 2, {0x41, 0x42, 0x03}},
                      ReplyCase{"TwoBytesBadCheck", {0x02, 0x41, 0x42, 0x04}, -3, {0x41, 0x42, 0x04}},
                      ReplyCase{"TooFew", {0x04, 0x01, 0x02}, -2, {0x01, 0x02}},
                      ReplyCase{"Silence", {}, -1, {}}),
    [](const auto& info) { return info.param.name; });

// A length byte of 0xFF gives 255 body bytes, and the check byte after them lands in dst[255], so
// the 256-byte buffer is exactly full.
TEST(GetCmd, LongestReplyFillsAll256Bytes) {
  SimBench b;
  ASSERT_TRUE(b.open());
  Bytes reply{0xFF};
  std::uint8_t x = 0;
  for (int i = 0; i < 255; ++i) {
    reply.push_back(static_cast<std::uint8_t>(i));
    x ^= static_cast<std::uint8_t>(i);
  }
  reply.push_back(x);
  b.fw().sendRaw(reply, 0);
  std::array<std::uint8_t, 256> dst{};
  EXPECT_EQ(b.conn->get_cmd(dst), 255);
  EXPECT_EQ(dst[254], 254);
  EXPECT_EQ(dst[255], x);
}

// With a 5000 ms read timeout, a silent device costs exactly one timeout and get_cmd does not
// retry.
TEST(GetCmd, SilenceCostsOneReadTimeout) {
  SimBench b;
  ASSERT_TRUE(b.open(5000));
  const auto t0 = b.now();
  std::array<std::uint8_t, 256> dst{};
  EXPECT_EQ(b.conn->get_cmd(dst), -1);
  EXPECT_EQ(b.now() - t0, 5000);
}

// The empty send succeeds without a write; 5000 bytes go out as 2048 + 2048 + 904.
TEST(Send, WritesInChunksOf2048) {
  SimBench b;
  ASSERT_TRUE(b.open());
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  EXPECT_TRUE(b.conn->send(nullptr, 0));
  EXPECT_TRUE(b.conn->send(data.data(), data.size()));
  EXPECT_THAT(b.fw().writeSizes(), ElementsAre(2048, 2048, 904));
  EXPECT_THAT(b.wire(), ElementsAreArray(data));
}

// The port unplugs after 3000 host bytes, so the second 2048-byte chunk is cut short and send
// returns false.
TEST(Send, ShortWriteIsReportedButTheRestStillGoesOut) {
  sim::Config cfg;
  cfg.unplugAfterHostBytes = 3000;
  SimBench b(cfg);
  ASSERT_TRUE(b.open());
  Bytes data(5000, 0x11);
  EXPECT_FALSE(b.conn->send(data.data(), data.size()));
  EXPECT_EQ(b.fw().writeSizes().size(), 2u);  // the third finds the port gone
}

// The callback is given the number of each try; 0x24 is the byte that ends the wait, and the two
// bytes before it each use one try.
TEST(Waitsync, SucceedsOnTheFirstReadyByteAfterOthers) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  b.fw().sendRaw({0x00, 0x41, 0x24}, 0);
  std::vector<int> steps;
  EXPECT_TRUE(b.conn->waitsync([&](int t) { steps.push_back(t); }));
  EXPECT_THAT(steps, ElementsAre(1, 2, 3));
}

TEST(Waitsync, ReadyByteOnTheSixtiethTryStillCounts) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  // The 60th read with 50 ms reads spans 2950 to 3000 ms, so a byte at 2960 ms arrives inside it.
  b.fw().sendRaw({0x24}, 59 * 50 + 10);  // during the 60th read
  int last = 0;
  EXPECT_TRUE(b.conn->waitsync([&](int t) { last = t; }));
  EXPECT_EQ(last, 60);
}

// Sixty 50 ms reads that find nothing take 3000 ms before waitsync gives up.
TEST(Waitsync, FailsAfterSixtyMisses) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  int last = 0;
  const auto t0 = b.now();
  EXPECT_FALSE(b.conn->waitsync([&](int t) { last = t; }));
  EXPECT_EQ(last, 60);
  EXPECT_EQ(b.now() - t0, 60 * 50);
}

TEST(Draincom, EndsFiftyMillisecondsAfterTheLastByteAndPurges) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  // Bytes come at 0, 40, ..., 560 ms, so the drain ends at 560 + 50 = 610 ms, then purges.
  for (int t = 0; t < 600; t += 40) b.fw().sendRaw({0x55}, t);  // gaps shorter than 50 ms
  const auto t0 = b.now();
  b.conn->draincom();
  EXPECT_EQ(b.now() - t0, 560 + 50);
  EXPECT_EQ(b.dev->events().back().kind, sim::WireEvent::Kind::Purge);
}

// Even with nothing to read, the drain takes 200 ms plus one 50 ms read.
TEST(Draincom, WaitsTwoHundredMillisecondsEvenOnASilentLine) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  const auto t0 = b.now();
  b.conn->draincom();
  EXPECT_EQ(b.now() - t0, 250);
}

// A byte every 10 ms never leaves a 50 ms gap, so only kDrainBoundMs stops the drain.
TEST(Draincom, GivesUpOnADeviceThatNeverFallsSilent) {
  SimBench b;
  ASSERT_TRUE(b.open(50));
  for (int t = 0; t < 60000; t += 10) b.fw().sendRaw({0x55}, t);
  const auto t0 = b.now();
  b.conn->draincom();
  EXPECT_LE(b.now() - t0, 200 + link::kDrainBoundMs + 50);
}

// The stop's drain under the 5000 ms read constant: the window's waits it out after the last
// byte; a quiet drain ends 300 ms after it. Both read and send alike, and the timeouts in
// force afterwards are the same.
TEST(Draincom, AQuietDrainEndsAfterAShortSilenceWithTheSameWireAndTimeouts) {
  struct Outcome {
    std::int64_t took;
    std::vector<sim::WireEvent::Kind> events;
    std::size_t bytesLeft;
    link::Timeouts after;
  };
  // Each run uses a fresh bench so that the two drains see the same bytes: one every 100 ms up to
  // 900 ms.
  const auto drain = [](bool quiet) {
    SimBench b;
    EXPECT_TRUE(b.open(link::kCommandReadMs));
    b.conn->setQuietDrain(quiet);
    for (int t = 0; t < 1000; t += 100) b.fw().sendRaw({0x55}, t);  // still talking for a second
    const auto t0 = b.now();
    b.conn->draincom();
    // timeoutsSet.back() holds the timeouts in force once the drain has finished.
    Outcome o{b.now() - t0, {}, b.fw().available(), b.dev->timeoutsSet.back()};
    for (const auto& e : b.dev->events()) o.events.push_back(e.kind);
    return o;
  };
  const Outcome full = drain(false);
  const Outcome quiet = drain(true);
  EXPECT_EQ(full.took, 900 + link::kCommandReadMs);
  EXPECT_EQ(quiet.took, 900 + link::kQuietDrainMs);
  EXPECT_EQ(quiet.events, full.events);
  EXPECT_EQ(quiet.bytesLeft, 0u);
  EXPECT_EQ(quiet.after, link::commandTimeouts(link::kCommandReadMs));
  EXPECT_EQ(full.after, quiet.after);
}

// At connect the line is drained under 50 ms reads: a quiet drain changes nothing there.
TEST(Draincom, AQuietDrainNeverLengthensAShortRead) {
  // With 50 ms reads, a quiet drain takes the same 250 ms as a plain one.
  SimBench b;
  ASSERT_TRUE(b.open(50));
  b.conn->setQuietDrain(true);
  const auto t0 = b.now();
  b.conn->draincom();
  EXPECT_EQ(b.now() - t0, 250);
}

TEST(Createcom, SetsLineAndTimeoutsAndFailsOnARefusedPort) {
  SimBench b;
  ASSERT_TRUE(b.conn->createcom(kSimPath, 921600, 0, 8, 0));
  ASSERT_EQ(b.dev->lineSettings.size(), 1u);
  EXPECT_EQ(b.dev->lineSettings[0].baud, 921600u);
  // At open the timeouts are {500, 0, 10000, 100, 1000}; comtimeouts(5000) changes the first to
  // 1500 and the third to 5000 and leaves the rest.
  EXPECT_EQ(b.dev->timeoutsSet.back(), (link::Timeouts{500, 0, 10000, 100, 1000}));
  b.conn->comtimeouts(5000);
  EXPECT_EQ(b.dev->timeoutsSet.back(), (link::Timeouts{1500, 0, 5000, 100, 1000}));

  b.dev->refuseConfigure = true;
  EXPECT_FALSE(b.conn->createcom(kSimPath, 921600, 0, 8, 0));
  EXPECT_TRUE(b.conn->isOpen());  // left for the caller's failure path to close
  b.conn->closecom();
  b.conn->closecom();
  EXPECT_EQ(b.dev->closes, 2);  // one per open, none for the second closecom
  EXPECT_FALSE(b.conn->isOpen());
  EXPECT_FALSE(b.conn->createcom("/dev/ttyNONE", 921600, 0, 8, 0));
}

// The payload encoders put addresses low byte first; the reply parsers read the serial
// little-endian from at most four bytes and the signature from three, missing ones as 0.
TEST(Payloads, EncodersAndParsers) {
  // Addresses go low byte first in three bytes, and 0x780 gives 80 07; the block header then adds
  // the length, 128 as 0x80, and the read payload adds a three-byte length, so 0x20000 gives 00 00
  // 02.
  EXPECT_THAT(link::emuBlockHeader(0x780, 128), ElementsAre(0x80, 0x07, 0x80));
  EXPECT_THAT(link::chipAddress(0x1FF80), ElementsAre(0x80, 0xFF, 0x01));
  EXPECT_THAT(link::chipReadPayload(0, 0x20000), ElementsAre(0, 0, 0, 0x00, 0x00, 0x02));

  const std::uint8_t serial[] = {0x78, 0x56, 0x34, 0x12, 0xAA};
  EXPECT_EQ(link::parseSerial(serial, 4), 0x12345678u);
  EXPECT_EQ(link::parseSerial(serial, 5), 0x12345678u);  // a fifth byte does not count
  EXPECT_EQ(link::parseSerial(serial, 2), 0x5678u);
  EXPECT_EQ(link::parseSerial(serial, 0), 0u);

  const std::uint8_t sig[] = {0x1E, 0x95, 0x87, 0x00};
  EXPECT_EQ(link::parseSignature(sig, 3), link::SIGNATURE_2K);
  EXPECT_EQ(link::parseSignature(sig, 4), link::SIGNATURE_2K);
  // The signature puts its first byte highest, so a lone 0x1E gives 0x1E0000.
  EXPECT_EQ(link::parseSignature(sig, 1), 0x1E0000u);
}

}  // namespace
}  // namespace quillet::testing
