// Read a chip into a file and write a file into a chip, against the simulated programmer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/catalogue.h"
#include "emulator/image_transfer.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "tests/file_steps.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// Each connect builds a fresh SimBench, so the simulated chip, wire log and report start over. The
// log is cleared and mark is set after connecting, so framesSent and the log cover only the step
// under test.
struct Programmer : ::testing::Test {
  void connect(int family, int model, sim::Config cfg = {}) {
    b = std::make_unique<SimBench>(std::move(cfg));
    b->sel.family = family;
    b->sel.model = model;
  ASSERT_TRUE(b->connect(device::ConnectAs::Programmer).ok());
    b->report.log.clear();
    mark = b->wire().size();
  }
  std::vector<Frame> framesSent() { return parseFrames(b->wire(), mark); }
  // The simulated firmware keeps chip storage per geometry, so the same setup payload the host
  // sends in programmer mode finds it.
  std::vector<std::uint8_t>& chip() {
    const auto p = device::setupPayload(b->sel.family, b->sel.model, device::kModeProgrammer);
    return b->fw().chip(p[0], p[1], p[2]);
  }
  // The storage can run past the model's size, as the long-file case relies on, so only the first
  // n bytes are compared.
  std::vector<std::uint8_t> chipHead(std::size_t n) { return {chip().begin(), chip().begin() + static_cast<std::ptrdiff_t>(n)}; }
  // The error each ended with, if any.
  std::optional<device::Error> read(const std::string& path) {
    // On success the bytes returned must also equal the chip's first bytes; the caller gets only
    // the error, or nothing.
    const auto r = readToFile(b->session, b->sel, path);
    if (r) {
      EXPECT_EQ(r.value(), chipHead(r->size()));
    }
    return r.failure();
  }
  std::optional<device::Error> write(const std::string& path) {
    return writeFromFile(b->session, b->sel, path).failure();
  }

  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
  TempDir dir;
};

TEST_F(Programmer, Read24c1024StreamsTheWholeChipIntoTheFile) {
  connect(device::kFamilyI2C, 10);
  const std::string path = dir.file("chip.bin");
  read(path);
  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 2u);
  // I2C, 16 address bits, programmer mode.
  EXPECT_THAT(frames[0].payload, ElementsAre(0x01, 0x00, 0x10, 0x01));
  EXPECT_EQ(frames[1].code, link::CMD_CHIP_READ);
  // A three-byte little-endian start address of 0 and a three-byte length 00 00 02, which is
  // 0x020000 = 131072, so the whole chip comes back in one streamed reply.
  EXPECT_THAT(frames[1].payload, ElementsAre(0x00, 0x00, 0x00, 0x00, 0x00, 0x02));
  EXPECT_EQ(readFile(path), chipHead(131072));
  EXPECT_THAT(b->report.log, ElementsAre("Reading...", "Saved to file:" + path, ""));
  EXPECT_EQ(b->report.gauge.maxValue(), 131072);
  EXPECT_EQ(b->report.gauge.progress(), 131072);
  EXPECT_TRUE(b->report.failures.empty());
}

// 131072 / 128 gives 1024 block frames after the setup; the last starts at 131072 - 128 = 0x1FF80,
// which is sent low byte first as 80 FF 01, followed by the length 0x80.
TEST_F(Programmer, Write24c1024SendsAThousandBlocksEndingAt1FF80) {
  connect(device::kFamilyI2C, 10);
  const auto image = pattern(131072, 4);
  writeFile(dir.file("in.bin"), image);
  write(dir.file("in.bin"));
  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 1 + 1024u);
  EXPECT_THAT(std::vector<std::uint8_t>(frames.back().payload.begin(), frames.back().payload.begin() + 4),
              ElementsAre(0x80, 0xFF, 0x01, 0x80));
  EXPECT_EQ(chipHead(131072), image);
  EXPECT_THAT(b->report.log, ElementsAre("Writing file:" + dir.file("in.bin"), "Writed.", ""));
}

// 256 bytes is two 128-byte blocks, at addresses 0 and 0x80.
TEST_F(Programmer, Write24c02SendsItsSetupAndTwoBlocks) {
  connect(device::kFamilyI2C, 1);
  writeFile(dir.file("in.bin"), pattern(256));
  write(dir.file("in.bin"));
  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].code, link::CMD_SETUP);
  EXPECT_THAT(frames[0].payload, ElementsAre(0x01, 0x00, 0x0B, 0x01));
  EXPECT_THAT(std::vector<std::uint8_t>(frames[1].payload.begin(), frames[1].payload.begin() + 3), ElementsAre(0, 0, 0));
  EXPECT_THAT(std::vector<std::uint8_t>(frames[2].payload.begin(), frames[2].payload.begin() + 3), ElementsAre(0x80, 0, 0));
}

// 24c01, 93c46 8bit and 93c46 16bit each hold 128 bytes: the setup and one block. mark is reset
// between the write and the read, so framesSent()[0] is the read's own setup, which must be resent
// without reconnecting.
TEST_F(Programmer, SmallestChipsMoveOneBlock) {
  for (const auto& [family, model] : std::vector<std::pair<int, int>>{{device::kFamilyI2C, 0}, {device::kFamilyMicrowire, 0}, {device::kFamilyMicrowire, 1}}) {
    connect(family, model);
    writeFile(dir.file("in.bin"), pattern(128));
    write(dir.file("in.bin"));
    EXPECT_EQ(framesSent().size(), 2u);
    mark = b->wire().size();
    read(dir.file("out.bin"));
    EXPECT_EQ(readFile(dir.file("out.bin")), pattern(128));
    const auto setup = framesSent()[0].payload;
    EXPECT_EQ(setup[3], 1);  // programmer mode
  }
}

// A short or empty file is padded with 0xFF up to the chip's size; a longer one is cut at it, and
// the storage past the chip's size is left untouched.
TEST_F(Programmer, FileShorterOrLongerThanTheChip) {
  connect(device::kFamilyI2C, 1);  // 256 bytes
  writeFile(dir.file("empty.bin"), {});
  write(dir.file("empty.bin"));
  EXPECT_EQ(chipHead(256), std::vector<std::uint8_t>(256, 0xFF));

  const auto shortFile = pattern(100);
  writeFile(dir.file("short.bin"), shortFile);
  write(dir.file("short.bin"));
  auto expected = shortFile;
  expected.resize(256, 0xFF);
  EXPECT_EQ(chipHead(256), expected);

  // auto deduces a vector here, so this is a copy taken before the long write.
  const auto before = chip();
  const auto longFile = pattern(200000, 7);
  writeFile(dir.file("long.bin"), longFile);
  write(dir.file("long.bin"));
  EXPECT_EQ(chipHead(256), std::vector<std::uint8_t>(longFile.begin(), longFile.begin() + 256));
  EXPECT_TRUE(std::equal(chip().begin() + 256, chip().end(), before.begin() + 256));
}

TEST_F(Programmer, WriteThenReadGivesTheSameBytesForEveryModel) {
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    for (int model = 0; model < static_cast<int>(device::modelNames(family).size()); ++model) {
      connect(family, model);
      const auto size = static_cast<std::size_t>(device::modelSize(family, model));
      // The seed differs for each family and model, so a read that returned another model's
      // storage would not match.
      const auto image = pattern(size, static_cast<unsigned>(family * 16 + model));
      writeFile(dir.file("in.bin"), image);
      write(dir.file("in.bin"));
      read(dir.file("out.bin"));
      EXPECT_EQ(readFile(dir.file("out.bin")), image) << device::modelNames(family)[static_cast<std::size_t>(model)];
    }
  }
}

struct StreamCase {
  std::size_t stopsAfter;
  int error;
  device::ErrorCode code;
};

// With these two cases, a stream that stops at 1000 bytes, inside a 128-byte block, is error 4,
// ChipDataShort, and one that stops at 1024, on a block boundary, is error 3, NoChipData. Either
// way the old file keeps its bytes, no other file is left in the directory, and the port is
// closed.
TEST_F(Programmer, AReadStreamThatStopsFailsAndKeepsTheOldFile) {
  for (const auto& c : {StreamCase{1000, 4, device::ErrorCode::ChipDataShort}, StreamCase{1024, 3, device::ErrorCode::NoChipData}}) {
    sim::Config cfg;
    cfg.chipReadStopsAfter = c.stopsAfter;
    connect(device::kFamilyI2C, 4, cfg);  // 2048 bytes
    const auto old = pattern(77, 9);
    writeFile(dir.file("keep.bin"), old);
    EXPECT_EQ(read(dir.file("keep.bin")), device::Error(c.code));
    EXPECT_EQ(readFile(dir.file("keep.bin")), old);
    EXPECT_THAT(b->report.log, ElementsAre("Reading...", "Error: " + std::to_string(c.error), "Disconnected.", "", ""));
    EXPECT_FALSE(b->conn->isOpen());
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.path()), {}, [](auto&) { return true; }), 1);
  }
}

TEST_F(Programmer, PortVanishingMidWriteIsError3AndTheReadStreamEndsInError3) {
  connect(device::kFamilyI2C, 3);  // 1024 bytes
  // Seven bytes is the setup frame and 135 is one block frame: length, code, three address bytes,
  // a length byte, 128 data bytes and the check. Unplugging ten bytes after two blocks cuts the
  // third block mid-frame.
  b->fw().config().unplugAfterHostBytes = b->wire().size() + 7 + 2 * 135 + 10;
  writeFile(dir.file("in.bin"), pattern(1024));
  // The step's number stays; the error names the port that went away.
  EXPECT_EQ(write(dir.file("in.bin")), device::portGone(device::Error(device::ErrorCode::ChipBlockNoReply), kSimPath));
  EXPECT_THAT(b->report.log, ElementsAre("Writing file:" + dir.file("in.bin"), "Error: 3", "Disconnected.", "", ""));

  connect(device::kFamilyI2C, 3);
  // Seven for the setup plus nine for the read request: length, code, six payload bytes and the
  // check.
  b->fw().config().unplugAfterHostBytes = b->wire().size() + 7 + 9;  // right after the read request
  EXPECT_EQ(read(dir.file("out.bin")), device::portGone(device::Error(device::ErrorCode::NoChipData), kSimPath));
  EXPECT_THAT(b->report.log, ElementsAre("Reading...", "Error: 3", "Disconnected.", "", ""));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

// error is the step number printed as "Error: n"; code is the ErrorCode the write returns.
struct FaultCase {
  const char* name;
  std::uint8_t command;
  sim::ReplyFault kind;
  int error;
  device::ErrorCode code;
};

class ProgrammerFault : public Programmer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ProgrammerFault, WriteErrors) {
  connect(device::kFamilyI2C, 2);
  // The fault hits the first setup, or the third write block of the 512-byte 24c04's four blocks,
  // so it comes mid-transfer.
  b->fw().addFault({GetParam().command, GetParam().command == link::CMD_SETUP ? 1 : 3, GetParam().kind, 2, 9});
  writeFile(dir.file("in.bin"), pattern(512));
  EXPECT_EQ(write(dir.file("in.bin")), device::Error(GetParam().code));
  EXPECT_THAT(b->report.log, ElementsAre("Writing file:" + dir.file("in.bin"), "Error: " + std::to_string(GetParam().error),
                                        "Disconnected.", "", ""));
  EXPECT_FALSE(b->conn->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProgrammerFault,
    ::testing::Values(FaultCase{"SetupSilent", link::CMD_SETUP, sim::ReplyFault::Silent, 1, device::ErrorCode::SetupNoReply},
                      FaultCase{"SetupTwoBytes", link::CMD_SETUP, sim::ReplyFault::WrongLength, 2, device::ErrorCode::SetupWrongLength},
                      FaultCase{"SetupRefused", link::CMD_SETUP, sim::ReplyFault::Status, 3, device::ErrorCode::SetupRefused},
                      FaultCase{"BlockBadCheck", link::CMD_CHIP_WRITE, sim::ReplyFault::BadCheck, 3, device::ErrorCode::ChipBlockNoReply},
                      FaultCase{"BlockTwoBytes", link::CMD_CHIP_WRITE, sim::ReplyFault::WrongLength, 4, device::ErrorCode::ChipBlockWrongLength},
                      FaultCase{"BlockRefused", link::CMD_CHIP_WRITE, sim::ReplyFault::Status, 5, device::ErrorCode::ChipBlockRefused}),
    [](const auto& info) { return info.param.name; });

// A refused setup is error 3 for a read too, and no output file is created.
TEST_F(Programmer, ReadSetupRefusedIsError3) {
  connect(device::kFamilyMicrowire, 3);
  b->fw().addFault({link::CMD_SETUP, 1, sim::ReplyFault::Status});
  EXPECT_EQ(read(dir.file("out.bin")), device::Error(device::ErrorCode::SetupRefused));
  EXPECT_THAT(b->report.log, ElementsAre("Reading...", "Error: 3", "Disconnected.", "", ""));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

// The file fails before any frame is sent, so the port stays open, nothing is disconnected, and
// the log holds only the opening line.
TEST_F(Programmer, MissingFileIsAFileErrorBeforeAnyCommand) {
  connect(device::kFamilyI2C, 1);
  EXPECT_EQ(write(dir.file("missing.bin"))->code, device::ErrorCode::FileNotFound);
  EXPECT_TRUE(framesSent().empty());
  EXPECT_THAT(b->report.log, ElementsAre("Writing file:" + dir.file("missing.bin")));
  EXPECT_TRUE(b->report.failures.empty());
  EXPECT_TRUE(b->conn->isOpen());
}

}  // namespace
}  // namespace quillet::testing
