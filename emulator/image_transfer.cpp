#include "emulator/image_transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/catalogue.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::Button;
using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

}  // namespace

std::size_t imageSize(std::uint32_t chipSignature) { return chipSignature == SIGNATURE_2K ? 2048 : 1024; }

image::Target emulatorTarget(std::uint32_t chipSignature) { return {imageSize(chipSignature), "the emulator"}; }

void uploadPrologue(device::Session& s) {
  s.setProgress(0);
  s.report.poruka("Upload BIN file to emulator...");
}

namespace {

// The upload's exchange of imageBuf's first n bytes, as Upload BIN goes on once its file is
// loaded.
int uploadFromImageBuf(device::Session& s, std::size_t n) {
  Connection& c = s.conn;
  std::uint8_t* image = c.imageBuf();
  s.setMaxValue(static_cast<int>(n));

  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < n; a += kBlock) {
    // Header, then the 128 image bytes (0xFF past the end of the file).
    const auto header = emuBlockHeader(a, kBlock);
    std::copy(header.begin(), header.end(), tx);
    std::memcpy(tx + header.size(), image + a, kBlock);
    c.send_cmd(CMD_EMU_WRITE, tx, header.size() + kBlock);
    if (const auto reply = device::getStatusReply(c); reply != device::StatusReply::Accepted) {
      s.failOperation(static_cast<int>(reply));
      return static_cast<int>(reply);
    }
    s.setProgress(static_cast<int>(a + kBlock));
  }
  s.report.poruka("Uploaded.");
  s.EnableAfterClick(Button::bUpload, device::kFamilyMicrowire);
  s.report.poruka("");
  return 0;
}

}  // namespace

int bUploadClick(device::Session& s, const std::string& path, const image::FileOptions& file) {
  Connection& c = s.conn;
  s.DisableAll();
  // A longer BIN file uploads its first bytes; record data beyond the memory is refused here,
  // before anything is sent.
  const image::TargetImage fileImage = image::readImageFor(path, emulatorTarget(c.chipSignature), file);
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  std::copy(fileImage.bytes.begin(), fileImage.bytes.end(), image);
  return uploadFromImageBuf(s, fileImage.bytes.size());
}

int uploadImage(device::Session& s, std::span<const std::uint8_t> bytes, const std::string& firstLine) {
  s.setProgress(0);
  s.report.poruka(firstLine);
  s.DisableAll();
  std::uint8_t* image = s.conn.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  const std::size_t n = std::min(bytes.size(), imageSize(s.conn.chipSignature));
  std::copy_n(bytes.begin(), n, image);
  return uploadFromImageBuf(s, n);
}

void downloadPrologue(device::Session& s) {
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(imageSize(s.conn.chipSignature)));
  s.report.poruka("Download BIN file from emulator...");
}

int downloadImage(device::Session& s) {
  Connection& c = s.conn;
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  const std::size_t size = imageSize(c.chipSignature);
  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < size; a += kBlock) {
    const auto header = emuBlockHeader(a, kBlock);
    std::copy(header.begin(), header.end(), tx);
    c.send_cmd(CMD_EMU_READ, tx, header.size());
    // The reply lands straight in the image; its check byte at a + 128 is overwritten next.
    const int len = c.get_cmd(std::span<std::uint8_t>(image + a, 256));
    if (len < 0) return 1;
    if (len != static_cast<int>(kBlock)) return 2;
    s.setProgress(static_cast<int>(a + kBlock));
  }
  return 0;
}

int bDownloadClick(device::Session& s, const std::string& path, const image::FileOptions& file) {
  s.DisableAll();
  if (const int err = downloadImage(s)) {
    s.failOperation(err);
    return err;
  }
  image::writeImage(path, s.conn.imageBuf(), imageSize(s.conn.chipSignature), file);
  s.report.poruka("Downloaded.");
  s.EnableAfterClick(Button::bDownload, device::kFamilyMicrowire);
  s.report.poruka("");
  return 0;
}

namespace {

Comparison compareAgainst(device::Session& s, std::span<const std::uint8_t> image, std::uint64_t length,
                          const std::string& firstLine) {
  const std::size_t size = imageSize(s.conn.chipSignature);
  image = image.first(std::min(image.size(), size));
  s.DisableAll();
  s.report.poruka(firstLine);
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(size));
  Comparison c;
  if ((c.error = downloadImage(s)) != 0) {
    s.failOperation(c.error);
    return c;
  }
  // Over the image's length (an upload writes only that much); a longer one never matches.
  c.comparison = image::compareWithChip(image, length, {s.conn.imageBuf(), size}, false);
  s.report.poruka(image::comparisonText(c.comparison, "emulator"));
  s.EnableAfterClick(Button::bDownload, device::kFamilyMicrowire);
  s.report.poruka("");
  return c;
}

}  // namespace

Comparison bCompareClick(device::Session& s, const std::string& path, const image::FileOptions& options) {
  const image::Target target = emulatorTarget(s.conn.chipSignature);
  const image::TargetImage file = image::readImageFor(path, target, options);
  const std::uint64_t length = options.truncate ? std::min<std::uint64_t>(file.length, target.size) : file.length;
  return compareAgainst(s, file.bytes, length, "Verifying file:" + path);
}

Comparison compareImage(device::Session& s, std::span<const std::uint8_t> image, const std::string& firstLine) {
  return compareAgainst(s, image, image.size(), firstLine);
}

}  // namespace quillet::emulator
