// Verify a chip against a file and compare the emulator with a file: the read or download
// into memory, one comparison, and the log lines and control sets the user sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/catalogue.h"
#include "emulator/image_transfer.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"
#include "tests/file_steps.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;

struct Verify : ::testing::Test {
  // Each call builds a new SimBench and drops the previous one, so a second connect in one test
  // starts again with a fresh simulator.
  void connect(device::ConnectAs button, sim::Config cfg = {}) {
    b = std::make_unique<SimBench>(std::move(cfg));
    b->sel = {device::kFamilyI2C, 1, 0};  // 24c02: 256 bytes
    b->connect(button);
    // The log is cleared and the wire position recorded after connecting, so checks see only the
    // lines and frames of the verify itself.
    b->report.log.clear();
    mark = b->wire().size();
  }
  std::vector<std::uint8_t>& chip() {
    // The simulator's chip memory, looked up by the three setup payload bytes for this selection,
    // so a test edits the very bytes that a read returns.
    const auto p = device::setupPayload(b->sel.family, b->sel.model, device::kModeProgrammer);
    return b->fw().chip(p[0], p[1], p[2]);
  }
  std::string file(const std::vector<std::uint8_t>& bytes) {
    // The name is always image.bin, so each call overwrites the previous file.
    const std::string path = dir.file("image.bin");
    writeFile(path, bytes);
    return path;
  }

  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
  TempDir dir;
};

TEST_F(Verify, ChipEqualToTheFileIsVerified) {
  connect(device::ConnectAs::Programmer);
  const auto image = pattern(256);
  std::copy(image.begin(), image.end(), chip().begin());
  const std::string path = file(image);
  const auto v = verifyFile(b->session, b->sel, path);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->verified());
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, "Verified (0x0000-0x00FF).", ""));
  EXPECT_TRUE(b->report.failures.empty());
  const auto frames = parseFrames(b->wire(), mark);
  ASSERT_EQ(frames.size(), 2u);  // the read's setup and request: nothing is written
  EXPECT_EQ(frames[1].code, link::CMD_CHIP_READ);
}

TEST_F(Verify, ChipThatDiffersSaysWhereAndHowMuch) {
  connect(device::ConnectAs::Programmer);
  // A short file counts as written: 0xFF past its end.
  const auto image = pattern(100);
  // The fill comes first, so bytes 100..255 hold the 0xFF that a short file implies, and only
  // planted changes differ.
  std::fill(chip().begin(), chip().end(), 0xFF);
  std::copy(image.begin(), image.end(), chip().begin());
  // Two differences: one bit at 0x40 inside the file, and 0xF0 past the file's end where 0xFF is
  // expected. That makes a count of 2, with the first at 0x40.
  chip()[0x40] ^= 0x01;
  chip()[0xF0] = 0x12;
  const std::string path = file(image);
  const auto v = verifyFile(b->session, b->sel, path);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->verified());
  EXPECT_EQ(v->comparison.differing, 2u);
  char expected[80];
  std::snprintf(expected, sizeof expected, "Differs: 2 bytes in 0x0000-0x00FF, first at 0x0040 (file %02X, chip %02X)", image[0x40],
                image[0x40] ^ 0x01);
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, expected, ""));
  EXPECT_TRUE(b->report.failures.empty());
  // A mismatch is a result, not an error, so the connection stays open. When the device itself
  // fails, the connection closes instead.
  EXPECT_TRUE(b->conn->isOpen());
}

TEST_F(Verify, ADeviceErrorEndsAsTheReadsOwn) {
  sim::Config cfg;
  // The simulator stops the chip read after 128 bytes, so the read fails with NoChipData, logs
  // "Error: 3" and disconnects.
  cfg.chipReadStopsAfter = 128;
  connect(device::ConnectAs::Programmer, cfg);
  const std::string path = file(pattern(256));
  const auto v = verifyFile(b->session, b->sel, path);
  EXPECT_EQ(v.failure(), device::Error(device::ErrorCode::NoChipData));
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, "Error: 3", "Disconnected.", "", ""));
  EXPECT_FALSE(b->conn->isOpen());
}

TEST_F(Verify, AFileThatCannotBeReadSendsAndShowsNothing) {
  connect(device::ConnectAs::Programmer);
  // The file is opened before any device work. A missing file therefore logs nothing and puts no
  // byte on the wire, as the mark check shows.
  const auto v = verifyFile(b->session, b->sel, dir.file("missing.bin"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().code, device::ErrorCode::FileNotFound);
  EXPECT_STREQ(v.error().name(), "file_not_found");
  EXPECT_EQ(device::describe(v.error()),
            "Cannot open file \"" + dir.file("missing.bin") + "\". No such file or directory.");
  EXPECT_TRUE(b->report.log.empty());
  EXPECT_EQ(b->wire().size(), mark);
  EXPECT_TRUE(b->report.failures.empty());
}

TEST_F(Verify, EmulatorComparedOverTheFilesLength) {
  connect(device::ConnectAs::Spy);
  auto& mem = b->fw().emulatorMemory();
  const auto image = pattern(512);
  std::copy(image.begin(), image.end(), mem.begin());
  mem[600] ^= 0xFF;  // past the file: an upload would not have written it
  const std::string path = file(image);
  auto c = compareFile(b->session, path);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->same());
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, "Verified (0x0000-0x01FF).", ""));
  EXPECT_TRUE(b->report.failures.empty());

  // This flip lies inside the file. For example, image[0x1F0] = (496*131 + 17 + 3) & 0xFF = 0xE4,
  // so the emulator now holds 0xE4 ^ 0x5A = 0xBE.
  mem[0x1F0] ^= 0x5A;
  b->report.log.clear();
  c = compareFile(b->session, path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->comparison.differing, 1u);
  EXPECT_EQ(c->comparison.firstOffset, 0x1F0u);
  EXPECT_EQ(b->report.log.size(), 3u);
  char differs[80];
  std::snprintf(differs, sizeof differs, "Differs: 1 byte in 0x0000-0x01FF, first at 0x01F0 (file %02X, emulator %02X)", image[0x1F0],
                mem[0x1F0]);
  EXPECT_EQ(b->report.log[1], differs);  // the emulator was read, not a chip
}

// A file longer than the chip or the emulator never matches, though its first bytes do: every
// byte past the end counts, as the hex view's compare counts them. Only truncate compares the
// first bytes alone.
TEST_F(Verify, AFileLongerThanTheTargetNeverMatches) {
  connect(device::ConnectAs::Programmer);
  const auto image = pattern(512);
  // Only the first 256 bytes fit the chip, and those match the file.
  std::copy_n(image.begin(), 256, chip().begin());
  const std::string path = file(image);
  auto v = verifyFile(b->session, b->sel, path);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->verified());
  // All 256 file bytes past the chip's end count as differing, although the first 256 agree.
  EXPECT_EQ(v->comparison.differing, 256u);
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, "Differs: the file has 512 bytes, the chip 256.", ""));
  image::FileOptions firstBytes;
  firstBytes.truncate = true;
  // With truncate set, only the first 256 bytes are compared, and they match.
  EXPECT_TRUE(verifyFile(b->session, b->sel, path, firstBytes)->verified());

  // Reconnecting as Spy replaces the bench, so the emulator here is a fresh one.
  connect(device::ConnectAs::Spy);
  const auto longer = pattern(4096, 2);
  // 2048 bytes go into the emulator, and the 4096-byte file exceeds that.
  std::copy_n(longer.begin(), 2048, b->fw().emulatorMemory().begin());
  const std::string longPath = file(longer);
  const auto c = compareFile(b->session, longPath);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->same());
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + longPath, "Differs: the file has 4096 bytes, the emulator 2048.", ""));
}

TEST_F(Verify, EmulatorDownloadErrorEndsAsTheDownloadsOwn) {
  connect(device::ConnectAs::Spy);
  // The fault leaves a CMD_EMU_READ without any reply. The compare then fails with
  // DownloadNoReply, logs "Error: 1" and disconnects.
  b->fw().addFault({link::CMD_EMU_READ, 2, sim::ReplyFault::Silent});
  const std::string path = file(pattern(1024));
  const auto c = compareFile(b->session, path);
  EXPECT_EQ(c.failure(), device::Error(device::ErrorCode::DownloadNoReply));
  EXPECT_THAT(b->report.log, ElementsAre("Verifying file:" + path, "Error: 1", "Disconnected.", "", ""));
}

}  // namespace
}  // namespace quillet::testing
