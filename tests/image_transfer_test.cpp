// Upload BIN and Download BIN against the simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "link/protocol.h"
#include "tests/file_steps.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// Each test calls connect first; the fixture then holds the bench, the wire offset reached by
// connecting and a temporary folder for the BIN files the test writes and reads.
struct Transfer : ::testing::Test {
  // Connected as "Connect SPY", log cleared.
  void connect(sim::Config cfg = {}) {
    // Replacing the pointer destroys any earlier bench, so a test that calls connect more than
    // once, as the signature loop does, starts each pass with a fresh simulated device and wire.
    b = std::make_unique<SimBench>(std::move(cfg));
    ASSERT_TRUE(b->connect().ok());
    b->report.log.clear();
    // Frames written while connecting lie before this offset; framesSent parses only from here, so
    // it sees just the transfer's frames.
    mark = b->wire().size();
  }
  std::vector<Frame> framesSent() { return parseFrames(b->wire(), mark); }
  // Each returns what moved, or the error it ended with.
  device::Result<emulator::Image> upload(const std::string& path) {
    // Upload and download both run prologue then transfer on one session; for a download the
    // prologue alone already logs the first line, as the cancelled-dialog test shows.
    emulator::uploadPrologue(b->session);
    return uploadFile(b->session, path);
  }
  device::Result<emulator::Image> download(const std::string& path) {
    emulator::downloadPrologue(b->session);
    return downloadToFile(b->session, path);
  }
  // n must not exceed the emulator memory's size, since the end iterator is built without a check.
  std::vector<std::uint8_t> emuMem(std::size_t n) {
    auto& m = b->fw().emulatorMemory();
    return {m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n)};
  }

  std::unique_ptr<SimBench> b;
  std::size_t mark = 0;
  TempDir dir;
};

// The file is 3000 bytes, larger than either image, so only the image size is sent: 2048 bytes
// with the default signature, 1024 with the other signature set below.
TEST_F(Transfer, UploadSendsTheImageSizeOfTheSignature) {
  for (const bool big : {true, false}) {
    sim::Config cfg;
    if (!big) cfg.signature = {0x1E, 0x93, 0x0B};
    connect(cfg);
    const auto file = pattern(3000);
    writeFile(dir.file("a.bin"), file);
    const auto moved = upload(dir.file("a.bin"));
    const std::size_t size = big ? 2048 : 1024;
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->size(), size);
    const auto frames = framesSent();
    // One write frame per 128-byte block: 2048 / 128 = 16 frames, 1024 / 128 = 8.
    ASSERT_EQ(frames.size(), size / 128);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].code, link::CMD_EMU_WRITE);
      // The first two payload bytes are the block's address, low byte first: frame 9 starts at 9 *
      // 128 = 1152 = 0x0480, sent as 0x80, 0x04.
      EXPECT_EQ(frames[i].payload[0] | (frames[i].payload[1] << 8), static_cast<int>(i * 128));
    }
    EXPECT_EQ(emuMem(size), std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_THAT(b->report.log, ElementsAre("Upload BIN file to emulator...", "Uploaded.", ""));
    EXPECT_TRUE(b->report.failures.empty());
    // Progress is the bytes sent, capped by the file length: 3000 > 2048 gives 2048, and 3000 >
    // 1024 gives 1024.
    EXPECT_EQ(b->report.gauge.progress(), 3000 > size ? static_cast<int>(size) : 3000);
  }
}

// 1000 bytes need 8 blocks; the last starts at 7 * 128 = 896 and holds 1000 - 896 = 104 file
// bytes, so its other 24 bytes are 0xFF.
TEST_F(Transfer, ShortFileFillsItsLastBlockWithFF) {
  connect();
  const auto file = pattern(1000);
  writeFile(dir.file("a.bin"), file);
  upload(dir.file("a.bin"));
  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 8u);
  const auto& last = frames.back().payload;
  ASSERT_EQ(last.size(), 131u);
  // Address 0x0380 = 896, low byte first; the third byte is 0x80 here, as in the download frame
  // checked further down.
  EXPECT_THAT(std::vector<std::uint8_t>(last.begin(), last.begin() + 3), ElementsAre(0x80, 0x03, 0x80));
  EXPECT_TRUE(std::equal(last.begin() + 3, last.begin() + 3 + 104, file.begin() + 896));
  EXPECT_TRUE(std::all_of(last.begin() + 3 + 104, last.end(), [](auto x) { return x == 0xFF; }));
  // The gauge's range is the file length, 1000, not the 1024 bytes the padded blocks carry.
  EXPECT_EQ(b->report.gauge.maxValue(), 1000);
  EXPECT_EQ(b->report.gauge.progress(), 1000);
}

// Zero bytes give zero blocks, yet the upload still logs the same success lines as a full one.
TEST_F(Transfer, EmptyFileSendsNothing) {
  connect();
  writeFile(dir.file("e.bin"), {});
  upload(dir.file("e.bin"));
  EXPECT_TRUE(framesSent().empty());
  EXPECT_THAT(b->report.log, ElementsAre("Upload BIN file to emulator...", "Uploaded.", ""));
}

// name labels the instantiation, faultLength is the body length used by the WrongLength kind,
// error is the number expected after "Error: " in the log, and code is the error the upload
// returns.
struct FaultCase {
  const char* name;
  sim::ReplyFault kind;
  int faultLength;
  int error;
  device::ErrorCode code;
};

class UploadFault : public Transfer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UploadFault, ErrorThenDisconnect) {
  connect();
  sim::CommandFault f{link::CMD_EMU_WRITE, 3, GetParam().kind, GetParam().faultLength, 7};
  b->fw().addFault(f);
  writeFile(dir.file("a.bin"), pattern(2048));
  const auto result = upload(dir.file("a.bin"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, GetParam().code);
  // Three frames on the wire means the upload sends nothing after the block whose reply the fault
  // spoils.
  EXPECT_EQ(framesSent().size(), 3u);  // stops at the failing block
  // A failed upload never logs "Uploaded."; it logs its error number, then "Disconnected." and two
  // empty lines.
  EXPECT_THAT(b->report.log, ElementsAre("Upload BIN file to emulator...", "Error: " + std::to_string(GetParam().error),
                                        "Disconnected.", "", ""));
  EXPECT_FALSE(b->conn->isOpen());
  EXPECT_FALSE(b->conn->isOpen());
}

// Silent, bad-check and short replies all end as error 1, UploadNoReply; a wrong body length gives
// 2 and a refusing status 3. Each instantiation is named after its FaultCase name.
INSTANTIATE_TEST_SUITE_P(Replies, UploadFault,
                         ::testing::Values(FaultCase{"Silent", sim::ReplyFault::Silent, 0, 1, device::ErrorCode::UploadNoReply},
                                           FaultCase{"BadCheck", sim::ReplyFault::BadCheck, 0, 1, device::ErrorCode::UploadNoReply},
                                           FaultCase{"Short", sim::ReplyFault::Short, 0, 1, device::ErrorCode::UploadNoReply},
                                           FaultCase{"TwoByteBody", sim::ReplyFault::WrongLength, 2, 2,
                                                     device::ErrorCode::UploadWrongLength},
                                           FaultCase{"Refused", sim::ReplyFault::Status, 0, 3, device::ErrorCode::UploadRefused}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Transfer, PortVanishingMidUploadIsError1AndNoHang) {
  sim::Config cfg;
  connect(cfg);
  // The limit counts host bytes from the start of the wire, so it is set relative to the size
  // reached by connecting, with 3 * 135 taken as three whole write frames.
  b->fw().config().unplugAfterHostBytes = b->wire().size() + 3 * 135 + 50;  // inside the fourth block
  writeFile(dir.file("a.bin"), pattern(2048));
  upload(dir.file("a.bin"));
  EXPECT_THAT(b->report.log, ElementsAre("Upload BIN file to emulator...", "Error: 1", "Disconnected.", "", ""));
  // Only the three completed blocks count, 3 * 128 = 384; the bytes already sent of the fourth add
  // nothing.
  EXPECT_EQ(b->report.gauge.progress(), 3 * 128);
  EXPECT_FALSE(b->conn->isOpen());
}

TEST_F(Transfer, UnreadableFileIsAFileErrorThatLeavesThePortOpenAndControlsBusy) {
  connect();
  EXPECT_EQ(upload(dir.file("missing.bin")).error().code, device::ErrorCode::FileNotFound);
  EXPECT_TRUE(framesSent().empty());
  EXPECT_THAT(b->report.log, ElementsAre("Upload BIN file to emulator..."));
  EXPECT_TRUE(b->report.failures.empty());
  EXPECT_TRUE(b->conn->isOpen());
}

TEST_F(Transfer, CancelledDialogLeavesOnlyTheFirstLine) {
  connect();
  emulator::downloadPrologue(b->session);  // the dialog is cancelled here
  EXPECT_THAT(b->report.log, ElementsAre("Download BIN file from emulator..."));
  EXPECT_EQ(b->report.gauge.progress(), 0);
  EXPECT_TRUE(framesSent().empty());
}

// The 5000-byte file already at the target is longer than the 2048-byte image, so an exact match
// shows the file is replaced, not overwritten in place.
TEST_F(Transfer, DownloadWritesExactlyTheImageReplacingAFile) {
  connect();
  const auto image = pattern(2048, 5);
  std::copy(image.begin(), image.end(), b->fw().emulatorMemory().begin());
  writeFile(dir.file("out.bin"), pattern(5000, 9));
  const auto memory = download(dir.file("out.bin"));
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(memory.value(), image);
  EXPECT_EQ(readFile(dir.file("out.bin")), image);
  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 16u);
  // The last of the 16 read frames asks for address 0x0780 = 15 * 128 = 1920.
  EXPECT_THAT(frames[15].payload, ElementsAre(0x80, 0x07, 0x80));
  EXPECT_THAT(b->report.log, ElementsAre("Download BIN file from emulator...", "Downloaded.", ""));
  EXPECT_TRUE(b->report.failures.empty());
  // One entry in the folder: out.bin itself, with no temporary file left beside it.
  EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.path()), {}, [](auto&) { return true; }), 1);
}

TEST_F(Transfer, DownloadWithAShortBodyFailsAndLeavesTheFileAlone) {
  connect();
  b->fw().addFault({link::CMD_EMU_READ, 4, sim::ReplyFault::WrongLength, 64});
  const auto old = pattern(300, 3);
  writeFile(dir.file("keep.bin"), old);
  EXPECT_EQ(download(dir.file("keep.bin")).error().code, device::ErrorCode::DownloadWrongLength);
  download(dir.file("new.bin"));  // port closed now: fails at once, writes nothing
  EXPECT_EQ(readFile(dir.file("keep.bin")), old);
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.bin")));
  // Only the first five lines are compared, because the second download on the closed port adds
  // lines of its own.
  EXPECT_THAT(Lines(b->report.log.begin(), b->report.log.begin() + 5),
              ElementsAre("Download BIN file from emulator...", "Error: 2", "Disconnected.", "", ""));
}

TEST_F(Transfer, DownloadIntoAFolderThatCannotTakeTheFileIsAFileError) {
  connect();
  const auto r = download(dir.file("no/such/folder/out.bin"));
  // The folder does not exist, so the file cannot be written; no error number or disconnect is
  // logged and the port stays open.
  EXPECT_EQ(r.error().code, device::ErrorCode::FileWriteFailed);
  EXPECT_THAT(b->report.log, ElementsAre("Download BIN file from emulator..."));
  EXPECT_TRUE(b->report.failures.empty());
  EXPECT_TRUE(b->conn->isOpen());
}

TEST_F(Transfer, UploadRunStopDownloadReturnsWhatTheTargetWrote) {
  connect();
  const auto image = pattern(2048, 2);
  writeFile(dir.file("in.bin"), image);
  upload(dir.file("in.bin"));
  emulator::bStartClick(b->session, b->sel, b->snif);
  EXPECT_EQ(b->session.runState(), device::RunState::Running);
  emulator::bStartClick(b->session, b->sel, b->snif);
  EXPECT_EQ(b->session.runState(), device::RunState::Stopped);
  download(dir.file("out.bin"));
  auto expected = image;
  // Each access of the default target config that has a write value puts it at its address; a
  // later write to the same address replaces an earlier one.
  for (const auto& acc : sim::Config{}.target)
    if (acc.write) expected[acc.address] = *acc.write;
  // Makes sure the default target changes at least one byte, so the comparison below cannot pass
  // on the uploaded image alone.
  EXPECT_NE(expected, image);
  EXPECT_EQ(readFile(dir.file("out.bin")), expected);
}

}  // namespace
}  // namespace quillet::testing
