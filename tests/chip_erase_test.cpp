// Erase and Blank Check against the simulated programmer: the bytes on the wire are those of
// writing an all-0xFF image and of reading the chip; the log says what was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/catalogue.h"
#include "link/protocol.h"
#include "programmer/chip_erase.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"
#include "tests/file_steps.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;

struct ChipErase : ::testing::Test {
  // A 24c16 (2048 bytes) holding a pattern, connected as the programmer.
  void connect(sim::Config cfg = {}) {
    b = std::make_unique<SimBench>(std::move(cfg));
    b->sel = {device::kFamilyI2C, 4, 0};
    ASSERT_EQ(device::modelSize(b->sel.family, b->sel.model), 2048);
    b->connect(device::ConnectAs::Programmer);
    const auto image = pattern(2048);
    std::copy(image.begin(), image.end(), chip().begin());
    b->report.log.clear();
    mark = b->wire().size();
  }
  std::vector<std::uint8_t>& chip() {
    const auto p = device::setupPayload(b->sel.family, b->sel.model, device::kModeProgrammer);
    return b->fw().chip(p[0], p[1], p[2]);
  }
  std::vector<std::uint8_t> sent() {
    const auto w = b->wire();
    return {w.begin() + static_cast<std::ptrdiff_t>(mark), w.end()};
  }

  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
  TempDir dir;
};

// The erase sends exactly what writing a file of 2048 0xFF bytes and verifying it sends.
TEST_F(ChipErase, EraseIsTheWriteOfAnAllFFImageThenItsRead) {
  connect();
  writeFile(dir.file("ff.bin"), std::vector<std::uint8_t>(2048, 0xFF));
  writeFromFile(b->session, b->sel, dir.file("ff.bin"));
  verifyFile(b->session, b->sel, dir.file("ff.bin"));
  const auto writeAndVerify = sent();

  connect();
  const auto r = programmer::eraseChip(b->session, b->sel);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->blank());
  EXPECT_EQ(sent(), writeAndVerify);
  EXPECT_EQ(Bytes(chip().begin(), chip().begin() + 2048), Bytes(2048, 0xFF));
  EXPECT_THAT(b->report.log, ElementsAre("Erasing...", "Erased.", ""));
  EXPECT_TRUE(b->report.failures.empty());
  EXPECT_EQ(b->report.gauge.progress(), 2048);
}

TEST_F(ChipErase, BlankCheckReadsAsReadDoesAndNamesTheFirstByteLeft) {
  connect();
  readToFile(b->session, b->sel, dir.file("chip.bin"));
  const auto read = parseFrames(sent());

  connect();
  std::fill(chip().begin(), chip().end(), 0xFF);
  chip()[0x1F0] = 0x12;
  chip()[0x7FF] = 0x00;
  auto r = programmer::blankCheckChip(b->session, b->sel);
  ASSERT_TRUE(r);
  const auto frames = parseFrames(sent());
  ASSERT_EQ(frames.size(), read.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].code, read[i].code);
    EXPECT_EQ(frames[i].payload, read[i].payload);
  }
  EXPECT_FALSE(r->blank());
  EXPECT_EQ(r->check.notBlank, 2u);
  EXPECT_EQ(r->check.firstOffset, 0x1F0u);
  EXPECT_THAT(b->report.log, ElementsAre("Blank checking...", "Not blank: 2 bytes, first at 0x01F0 (12)", ""));
  EXPECT_TRUE(b->report.failures.empty());

  chip()[0x1F0] = chip()[0x7FF] = 0xFF;
  b->report.log.clear();
  r = programmer::blankCheckChip(b->session, b->sel);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->blank());
  EXPECT_THAT(b->report.log, ElementsAre("Blank checking...", "Blank.", ""));
}

// A cell that does not take the write: the read back finds it.
TEST_F(ChipErase, AWeakCellFailsTheErasesCheck) {
  sim::Config cfg;
  cfg.chipWeakCell = 0x1F0;
  connect(cfg);
  const auto r = programmer::eraseChip(b->session, b->sel);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->blank());
  EXPECT_EQ(r->check.notBlank, 1u);
  EXPECT_THAT(b->report.log, ElementsAre("Erasing...", "Not blank: 1 byte, first at 0x01F0 (FE)", ""));
}

TEST_F(ChipErase, DeviceErrorsEndAsTheWritesOrTheReadsOwn) {
  sim::Config stops;
  stops.chipReadStopsAfter = 128;
  connect(stops);
  auto r = programmer::eraseChip(b->session, b->sel);
  EXPECT_EQ(r.failure(), device::Error(device::ErrorCode::NoChipData));  // after the first block
  EXPECT_THAT(b->report.log, ElementsAre("Erasing...", "Error: 3", "Disconnected.", "", ""));
  EXPECT_FALSE(b->conn->isOpen());

  connect();
  b->fw().addFault({link::CMD_CHIP_WRITE, 3, sim::ReplyFault::Status});
  r = programmer::eraseChip(b->session, b->sel);
  EXPECT_EQ(r.failure(), device::Error(device::ErrorCode::ChipBlockRefused));  // the third block
  EXPECT_THAT(b->report.log, ElementsAre("Erasing...", "Error: 5", "Disconnected.", "", ""));
  EXPECT_EQ(parseFrames(sent()).size(), 1 + 3u);  // nothing after the refused block
}

}  // namespace
}  // namespace quillet::testing
