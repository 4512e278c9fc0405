// Writes that skip what the target already holds: the blocks judged, and quillet-cli's
// --only-changed against the real tessaly-sim, judged by the frames on its wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_commands.h"
#include "device/transfer.h"
#include "image/checksum.h"
#include "image/compare.h"
#include "link/protocol.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

TEST(ChangedBlocks, NamesEachBlockTheWriteWouldChange) {
  const std::vector<std::uint8_t> chip = pattern(512);
  auto twoChanged = chip;
  // Byte 130 lies in the block at 128 and byte 511 in the block at 384, so the expected list is
  // {128, 384}.
  twoChanged[130] ^= 1;
  twoChanged[511] ^= 0x80;
  // The image's last block is padded with 0xFF as the write sends it.
  std::vector<std::uint8_t> shortImage(chip.begin(), chip.begin() + 300);
  // Byte 300 falls in the block at 256, and padding fills it up to 384, so a chip that holds 0xFF
  // from 300 to 383 needs no write; the chip's bytes from 384 on lie past the padded image and are
  // not judged.
  auto paddedChip = chip;
  std::fill(paddedChip.begin() + 300, paddedChip.begin() + 384, 0xFF);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image, current;
    std::vector<std::size_t> changed;
  } cases[] = {
      {"identical", chip, chip, {}},
      {"two bytes in two blocks", twoChanged, chip, {128, 384}},
      {"short image, chip not 0xFF past its end", shortImage, chip, {256}},
      {"short image, chip 0xFF past its end", shortImage, paddedChip, {}},
      {"target shorter than the image", chip, std::vector<std::uint8_t>(chip.begin(), chip.begin() + 200),
       {128, 256, 384}},
  };
  // Results are block start addresses in ascending order; the last case shows that a block the
  // target holds only in part (128 to 199 of 200 bytes) counts as changed, like blocks it lacks
  // entirely.
  for (const auto& c : cases) EXPECT_EQ(device::changedBlocks(c.image, c.current), c.changed) << c.name;
}

// The block addresses of the write frames on the wire: the chip's (3 address bytes) or the
// emulator's (2), in the order sent.
std::vector<std::size_t> writtenBlocks(const std::string& wireLogPath, std::uint8_t command) {
  std::ifstream f(wireLogPath);
  std::vector<std::size_t> blocks;
  for (std::string line; std::getline(f, line);) {
    if (!line.starts_with("W ")) continue;
    std::istringstream in(line.substr(2));
    std::vector<std::uint8_t> b;
    // Each whitespace-separated token is read as one hex byte; reading stops at the first token
    // that is not hex.
    for (unsigned v; in >> std::hex >> v;) b.push_back(static_cast<std::uint8_t>(v));
    // A frame must have at least 130 bytes to carry a 128-byte block; shorter frames, and frames
    // whose second byte is another command, are skipped.
    if (b.size() < 2 + 128 || b[1] != command) continue;
    // The address is little-endian from the third byte on: the block at 9 * 128 = 0x480 arrives as
    // 0x80, 0x04, and for the chip a third byte 0x00 as its high part.
    std::size_t address = b[2] | (b[3] << 8);
    if (command == link::CMD_CHIP_WRITE) address |= static_cast<std::size_t>(b[4]) << 16;
    blocks.push_back(address);
  }
  return blocks;
}

class OnlyChanged : public ProgramTest {};

TEST_F(OnlyChanged, ChipWriteSendsOnlyTheBlocksThatDiffer) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  const auto image = pattern(2048);  // a 24c16: 16 blocks
  auto changed = image;
  // Byte 389 lies in block 3 and byte 1279 is the last byte of block 9; the other 14 blocks stay
  // equal.
  changed[3 * 128 + 5] ^= 0x55;
  changed[9 * 128 + 127] ^= 0x01;
  writeFile(dir.file("a.bin"), image);
  writeFile(dir.file("b.bin"), changed);

  // A plain write first, so the chip holds a.bin and the wire gets all 16 write frames before any
  // --only-changed run.
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "write", "-m", "24c16", dir.file("a.bin")})).code, cli::kOk);
  const CliResult same = runCli(on(sim, {"chip", "write", "-m", "24c16", "--only-changed", dir.file("a.bin")}));
  EXPECT_EQ(same.code, cli::kOk) << same.err;
  // The read that found the chip holding the image is its verify: no second read.
  const auto summary = MatchesRegex("2048 bytes in [0-9.]+ s \\([0-9.]+ [kM]B/s\\)");
  EXPECT_THAT(lines(same.err), ElementsAre("Connecting...", "Connected.", "Version: eee 2.0",
                                           "Serial number: 305419896", "Writing " + dir.file("a.bin"),
                                           "The chip already holds the image.", summary,
                                           cli::checksumLine(image)));

  const CliResult two = runCli(on(sim, {"chip", "write", "-m", "24c16", "--only-changed", dir.file("b.bin")}));
  EXPECT_EQ(two.code, cli::kOk) << two.err;
  // Only 256 bytes go out for the two blocks, yet the verify reads the whole 2048-byte chip,
  // matching the full summary.
  EXPECT_THAT(lines(two.err), ElementsAre("Connecting...", "Connected.", "Version: eee 2.0",
                                          "Serial number: 305419896", "Writing " + dir.file("b.bin"),
                                          "Wrote 2 of 16 blocks.", MatchesRegex("256 bytes in .*"),
                                          "Verifying against " + dir.file("b.bin"), "Verified (0x0000-0x07FF).",
                                          summary, cli::checksumLine(changed)));
  // The read back proves that the skipped blocks already held b.bin's bytes.
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "read", "-m", "24c16", "-o", dir.file("out.bin")})).code, cli::kOk);
  EXPECT_EQ(readFile(dir.file("out.bin")), changed);
  // The simulator writes its wire log on exit, so it must stop before the log is read.
  sim.stop();

  // The plain write's 16 blocks, none for the image the chip held, then the two that differ.
  const auto blocks = writtenBlocks(dir.file("wire.log"), link::CMD_CHIP_WRITE);
  // 16 frames from the plain write, none from the run that found a.bin in place, and 2 from b.bin;
  // reads add no CMD_CHIP_WRITE frames.
  ASSERT_EQ(blocks.size(), 18u);
  EXPECT_THAT(std::vector(blocks.begin() + 16, blocks.end()), ElementsAre(3 * 128, 9 * 128));
}

TEST_F(OnlyChanged, EmulatorUploadSendsOnlyTheBlocksThatDiffer) {
  SimProcess sim({"--wire-log", dir.file("wire.log")});
  ASSERT_FALSE(sim.announced().empty());
  // 1000 bytes make 8 blocks of 128, the eighth holding bytes 896 to 999 and then padding.
  const auto image = pattern(1000);  // the last block padded with 0xFF
  auto changed = image;
  // Byte 0 is in block 0 and byte 999 in block 7 (address 896), matching "Uploaded 2 of 8 blocks."
  // and the expected addresses.
  changed[0] ^= 0xFF;
  changed[999] ^= 0x10;
  writeFile(dir.file("a.bin"), image);
  writeFile(dir.file("b.bin"), changed);

  ASSERT_EQ(runCli(on(sim, {"-q", "emu", "upload", dir.file("a.bin")})).code, cli::kOk);
  const CliResult same = runCli(on(sim, {"emu", "upload", "--only-changed", dir.file("a.bin")}));
  EXPECT_EQ(same.code, cli::kOk) << same.err;
  EXPECT_THAT(lines(same.err), ::testing::Contains("The emulator already holds the image."));
  const CliResult two = runCli(on(sim, {"emu", "upload", "--only-changed", dir.file("b.bin")}));
  EXPECT_EQ(two.code, cli::kOk) << two.err;
  EXPECT_THAT(lines(two.err), ::testing::Contains("Uploaded 2 of 8 blocks."));
  const CliResult compare = runCli(on(sim, {"-q", "emu", "compare", dir.file("b.bin")}));
  EXPECT_EQ(compare.code, cli::kOk) << compare.err;
  sim.stop();

  const auto blocks = writtenBlocks(dir.file("wire.log"), link::CMD_EMU_WRITE);
  // 8 frames from the first upload, none from the unchanged upload, and 2 from b.bin.
  ASSERT_EQ(blocks.size(), 8u + 2u);
  EXPECT_THAT(std::vector(blocks.begin() + 8, blocks.end()), ElementsAre(0, 7 * 128));
}

// Several ports: each judges its own chip, and the production log says how many blocks each
// got.
TEST_F(OnlyChanged, SeveralPortsLogTheBlocksEachChipGot) {
  // One chip is given the image beforehand and the other is erased, so a single run with both
  // ports must write 0 blocks to one and 2 to the other.
  SimProcess full, blank;
  ASSERT_FALSE(full.announced().empty());
  ASSERT_FALSE(blank.announced().empty());
  const auto image = pattern(256);  // a 24c02: 2 blocks
  writeFile(dir.file("a.bin"), image);
  ASSERT_EQ(runCli(on(full, {"-q", "chip", "write", "-m", "24c02", dir.file("a.bin")})).code, cli::kOk);
  ASSERT_EQ(runCli(on(blank, {"-q", "chip", "erase", "-m", "24c02"})).code, cli::kOk);

  // The --log file gets one JSON object per line; the loop below reads each line as one port's
  // record.
  const CliResult r = runCli({"-q", "-p", full.announced(), "-p", blank.announced(), "chip", "write", "-m", "24c02",
                              "--only-changed", dir.file("a.bin"), "--log", dir.file("log.jsonl")});
  EXPECT_EQ(r.code, cli::kOk) << r.err;
  std::ifstream log(dir.file("log.jsonl"));
  std::vector<std::pair<std::string, int>> got;
  for (std::string line; std::getline(log, line);) {
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["image_sha256"], image::sha256Text(image::sha256(image)));
    got.emplace_back(j["port"], j["blocks_written"]);
  }
  // Unordered: only which port got which count is checked, not the order of the log's lines.
  EXPECT_THAT(got, ::testing::UnorderedElementsAre(std::pair<std::string, int>(full.announced(), 0),
                                                    std::pair<std::string, int>(blank.announced(), 2)));
  // The blank chip must now hold the image that was written to it.
  ASSERT_EQ(runCli(on(blank, {"-q", "chip", "verify", "-m", "24c02", dir.file("a.bin")})).code, cli::kOk);
}

}  // namespace
}  // namespace quillet::testing
