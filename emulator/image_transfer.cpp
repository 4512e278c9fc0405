#include "emulator/image_transfer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "device/catalogue.h"
#include "link/protocol.h"

namespace quillet::emulator {

using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

}  // namespace

std::size_t imageSize(std::uint32_t chipSignature) { return chipSignature == SIGNATURE_2K ? 2048 : 1024; }

std::size_t imageSize(const device::Session& s) { return imageSize(s.device().signature); }

image::Target emulatorTarget(std::uint32_t chipSignature) { return {imageSize(chipSignature), "the emulator"}; }

void uploadPrologue(device::Session& s) {
  s.setProgress(0);
  s.report.poruka({device::Phrase::Uploading});
}

namespace {

// The upload's exchange of the image (0xFF past its end up to a whole block), as Upload BIN
// goes on once its file is loaded.
device::Result<Image> uploadAndLog(device::Session& s, std::span<const std::uint8_t> image) {
  Connection& c = s.conn;
  s.setMaxValue(static_cast<int>(image.size()));

  std::array<std::uint8_t, 4 + kBlock> tx{};
  for (std::size_t a = 0; a < image.size(); a += kBlock) {
    // Header, then the 128 image bytes (0xFF past the end of the file).
    const auto header = emuBlockHeader(a, kBlock);
    std::copy(header.begin(), header.end(), tx.begin());
    const auto data = tx.begin() + static_cast<std::ptrdiff_t>(header.size());
    std::fill(data, data + kBlock, 0xFF);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(a), std::min(kBlock, image.size() - a), data);
    c.send_cmd(CMD_EMU_WRITE, tx.data(), header.size() + kBlock);
    switch (device::getStatusReply(c)) {
      case device::StatusReply::Accepted: break;
      case device::StatusReply::FrameFailed: return s.failOperation({device::ErrorCode::UploadNoReply});
      case device::StatusReply::WrongLength: return s.failOperation({device::ErrorCode::UploadWrongLength});
      case device::StatusReply::Refused: return s.failOperation({device::ErrorCode::UploadRefused});
    }
    s.setProgress(static_cast<int>(a + kBlock));
  }
  s.report.poruka("Uploaded.");
  s.report.poruka("");
  return Image(image.begin(), image.end());
}

}  // namespace

device::Result<Image> bUploadClick(device::Session& s, const std::string& path, const image::FileOptions& file) {
  // A longer BIN file uploads its first bytes; record data beyond the memory is refused here,
  // before anything is sent.
  const image::TargetImage fileImage = image::readImageFor(path, emulatorTarget(s.device().signature), file);
  return uploadAndLog(s, fileImage.bytes);
}

device::Result<Image> uploadImage(device::Session& s, std::span<const std::uint8_t> bytes,
                                  const device::LogLine& firstLine) {
  s.setProgress(0);
  s.report.poruka(firstLine);
  return uploadAndLog(s, bytes.first(std::min(bytes.size(), imageSize(s))));
}

void downloadPrologue(device::Session& s) {
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(imageSize(s)));
  s.report.poruka({device::Phrase::Downloading});
}

device::Result<Image> downloadImage(device::Session& s) {
  Connection& c = s.conn;
  const std::size_t size = imageSize(s);
  Image image(size, 0xFF);
  std::array<std::uint8_t, 256> reply{};
  for (std::size_t a = 0; a < size; a += kBlock) {
    const auto header = emuBlockHeader(a, kBlock);
    c.send_cmd(CMD_EMU_READ, header.data(), header.size());
    const int len = c.get_cmd(reply);
    if (len < 0) return device::ErrorCode::DownloadNoReply;
    if (len != static_cast<int>(kBlock)) return device::ErrorCode::DownloadWrongLength;
    std::copy_n(reply.begin(), kBlock, image.begin() + static_cast<std::ptrdiff_t>(a));
    s.setProgress(static_cast<int>(a + kBlock));
  }
  return image;
}

device::Result<Image> bDownloadClick(device::Session& s, const std::string& path, const image::FileOptions& file) {
  device::Result<Image> memory = downloadImage(s);
  if (!memory) return s.failOperation(memory.error());
  image::writeImage(path, memory->data(), memory->size(), file);
  s.report.poruka("Downloaded.");
  s.report.poruka("");
  return memory;
}

namespace {

Comparison compareAgainst(device::Session& s, std::span<const std::uint8_t> image, std::uint64_t length,
                          const device::LogLine& firstLine) {
  const std::size_t size = imageSize(s);
  image = image.first(std::min(image.size(), size));
  s.report.poruka(firstLine);
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(size));
  Comparison c;
  device::Result<Image> memory = downloadImage(s);
  if (!memory) {
    c.error = s.failOperation(memory.error());
    return c;
  }
  c.memory = std::move(memory.value());
  // Over the image's length (an upload writes only that much); a longer one never matches.
  c.comparison = image::compareWithChip(image, length, c.memory, false);
  const std::string text = image::comparisonText(c.comparison, "emulator");
  s.report.poruka(c.comparison.same() ? device::LogLine(text) : device::LogLine(device::Phrase::Mismatch, text));
  s.report.poruka("");
  return c;
}

}  // namespace

Comparison bCompareClick(device::Session& s, const std::string& path, const image::FileOptions& options) {
  const image::Target target = emulatorTarget(s.device().signature);
  const image::TargetImage file = image::readImageFor(path, target, options);
  const std::uint64_t length = options.truncate ? std::min<std::uint64_t>(file.length, target.size) : file.length;
  return compareAgainst(s, file.bytes, length, {device::Phrase::Verifying, path});
}

Comparison compareImage(device::Session& s, std::span<const std::uint8_t> image, const device::LogLine& firstLine) {
  return compareAgainst(s, image, image.size(), firstLine);
}

}  // namespace quillet::emulator
