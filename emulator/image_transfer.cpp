/*
 * Moves whole images between the host and the emulator's memory using block commands. The memory
 * size comes from the signature stored by the last Connect: 2048 bytes for SIGNATURE_2K, 1024
 * otherwise. Uploads cut the bytes to that size and write them through device::writeBlocks.
 * uploadChangedBlocks first downloads the memory and then writes only the blocks that differ.
 * Download reads every block, then hands the result to a Save. compareEmulator downloads and
 * judges the memory against a file through judgeRead. Failures of the link end through
 * failOperation, which logs the error and disconnects.
 */
#include "emulator/image_transfer.h"

#include <algorithm>
#include <array>
#include <string>

#include "device/catalogue.h"
#include "device/transfer.h"
#include "link/protocol.h"

namespace quillet::emulator {

using namespace quillet::link;

namespace {

using device::kBlockBytes;

// Payload: the block's address (2 bytes, low first) and its length; the data follow.
std::vector<std::uint8_t> emuWriteHeader(std::size_t address) {
  const auto h = emuBlockHeader(address, kBlockBytes);
  // The fixed header is copied into a vector because BlockWrite's header pointer returns one.
  return {h.begin(), h.end()};
}

constexpr device::BlockWrite kUploadBlocks{CMD_EMU_WRITE, emuWriteHeader, device::ErrorCode::UploadNoReply,
                                           device::ErrorCode::UploadWrongLength, device::ErrorCode::UploadRefused};

}  // namespace

// Any signature other than SIGNATURE_2K gives 1024.
std::size_t imageSize(std::uint32_t chipSignature) { return chipSignature == SIGNATURE_2K ? 2048 : 1024; }

std::size_t imageSize(const device::Session& s) { return imageSize(s.device().signature); }

image::Target emulatorTarget(std::uint32_t chipSignature) { return {imageSize(chipSignature), "the emulator"}; }

void uploadPrologue(device::Session& s, const device::LogLine& firstLine) {
  s.setProgress(0);
  s.report.logLine(firstLine);
}

device::Result<Image> bUploadClick(device::Session& s, std::span<const std::uint8_t> bytes) {
  // Bytes longer than the memory are cut: 1500 bytes for a 1024-byte emulator become 1024 bytes, 8
  // blocks. A shorter file is padded by writeBlocks to a whole last block.
  const auto image = bytes.first(std::min(bytes.size(), imageSize(s)));
  s.setMaxValue(static_cast<int>(image.size()));
  if (const auto sent = device::writeBlocks(s, image, kUploadBlocks); !sent) return s.failOperation(sent.error());
  s.report.logLine("Uploaded.");
  s.report.logLine("");
  return Image(image.begin(), image.end());
}

device::Result<ChangedUpload> uploadChangedBlocks(device::Session& s, std::span<const std::uint8_t> bytes) {
  const auto image = bytes.first(std::min(bytes.size(), imageSize(s)));
  // The block count rounds up: 300 bytes make (300 + 127) / 128 = 3 blocks.
  ChangedUpload u{Image(image.begin(), image.end()), 0, (image.size() + kBlockBytes - 1) / kBlockBytes};
  // The maximum is the whole memory here, because downloadImage counts progress up to imageSize.
  s.setMaxValue(static_cast<int>(imageSize(s)));
  auto memory = downloadImage(s);
  if (!memory) return s.failOperation(memory.error());
  const std::vector<std::size_t> changed = device::changedBlocks(image, memory.value());
  // When nothing differs, nothing is written and blocksWritten stays 0.
  if (changed.empty()) {
    s.report.logLine("The emulator already holds the image.");
    s.report.logLine("");
    return u;
  }
  s.setProgress(0);
  // The gauge restarts, sized for the changed blocks alone; two changed blocks give a maximum of
  // 256.
  s.setMaxValue(static_cast<int>(changed.size() * kBlockBytes));
  if (const auto sent = device::writeBlocks(s, image, kUploadBlocks, changed); !sent)
    return s.failOperation(sent.error());
  u.blocksWritten = changed.size();
  s.report.logLine("Uploaded " + std::to_string(u.blocksWritten) + " of " + std::to_string(u.blocks) + " blocks.");
  s.report.logLine("");
  return u;
}

void downloadPrologue(device::Session& s) {
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(imageSize(s)));
  s.report.logLine({device::Phrase::Downloading});
}

device::Result<Image> downloadImage(device::Session& s) {
  Connection& c = s.conn;
  const std::size_t size = imageSize(s);
  // Every block must come back as exactly 128 bytes, so the 0xFF fill is always overwritten on
  // success.
  Image image(size, 0xFF);
  std::array<std::uint8_t, 256> reply{};
  for (std::size_t a = 0; a < size; a += kBlockBytes) {
    const auto header = emuBlockHeader(a, kBlockBytes);
    c.send_cmd(CMD_EMU_READ, header.data(), header.size());
    const int len = c.get_cmd(reply);
    // Errors here are returned without logging; each caller ends them with failOperation.
    if (len < 0) return device::ErrorCode::DownloadNoReply;
    if (len != static_cast<int>(kBlockBytes)) return device::ErrorCode::DownloadWrongLength;
    std::copy_n(reply.begin(), kBlockBytes, image.begin() + static_cast<std::ptrdiff_t>(a));
    s.setProgress(static_cast<int>(a + kBlockBytes));
  }
  return image;
}

device::Result<Image> bDownloadClick(device::Session& s, const device::Save& save) {
  device::Result<Image> memory = downloadImage(s);
  if (!memory) return s.failOperation(memory.error());
  // A save failure is returned without failOperation, so it is neither logged nor followed by a
  // disconnect here.
  if (const auto saved = save(memory.value()); !saved) return saved.error();
  s.report.logLine("Downloaded.");
  s.report.logLine("");
  return memory;
}

device::Result<Comparison> compareEmulator(device::Session& s, std::span<const std::uint8_t> image,
                                           std::uint64_t wholeLength) {
  const std::size_t size = imageSize(s);
  image = image.first(std::min(image.size(), size));
  // A file longer than the memory keeps its whole length. A 1500-byte file against 1024 bytes of
  // memory is compared as 1500 bytes and so never matches.
  const std::uint64_t length = std::max<std::uint64_t>(wholeLength, image.size());
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(size));
  // false leaves the gauge alone, since downloadImage's last block already sets progress to size,
  // the maximum set just above.
  return device::judgeRead(s, downloadImage(s), [&](Image memory) {
    // Over the image's length (an upload writes only that much); a longer one never matches.
    Comparison c{image::compareWithChip(image, length, memory, false), std::move(memory)};
    const bool same = c.same();
    std::string text = image::comparisonText(c.comparison, "emulator");
    return device::Verdict<Comparison>{std::move(c), same, std::move(text)};
  }, false);
}

}  // namespace quillet::emulator
