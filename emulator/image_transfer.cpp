#include "emulator/image_transfer.h"

#include <algorithm>
#include <cstring>

#include "device/catalogue.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::Button;
using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

// Both emulator commands start with the block's address (low byte first) and its length.
void putBlockHeader(std::uint8_t* tx, std::size_t a) {
  tx[0] = static_cast<std::uint8_t>(a & 0xFF);
  tx[1] = static_cast<std::uint8_t>((a >> 8) & 0xFF);
  tx[2] = kBlock;
}

}  // namespace

std::size_t imageSize(std::uint32_t chipSignature) { return chipSignature == SIGNATURE_2K ? 2048 : 1024; }

void uploadPrologue(device::Session& s) {
  s.panel.setProgress(0);
  s.panel.poruka("Upload BIN file to emulator...");
}

void bUploadClick(device::Session& s, const std::string& path) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.DisableAll();
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  const std::size_t n = files::readBinFile(path, image, imageSize(c.chipSignature));
  p.setMaxValue(static_cast<int>(n));

  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < n; a += kBlock) {
    // Header, then the 128 image bytes (0xFF past the end of the file).
    putBlockHeader(tx, a);
    std::memcpy(tx + 3, image + a, kBlock);
    c.send_cmd(CMD_EMU_WRITE, tx, 3 + kBlock);
    if (const auto reply = device::getStatusReply(c); reply != device::StatusReply::Accepted)
      return s.failOperation(static_cast<int>(reply));
    p.setProgress(static_cast<int>(a + kBlock));
  }
  p.poruka("Uploaded.");
  p.EnableAfterClick(Button::bUpload);
  p.poruka("");
}

void downloadPrologue(device::Session& s) {
  s.panel.setProgress(0);
  s.panel.setMaxValue(static_cast<int>(imageSize(s.conn.chipSignature)));
  s.panel.poruka("Download BIN file from emulator...");
}

void bDownloadClick(device::Session& s, const std::string& path) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.DisableAll();
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  const std::size_t size = imageSize(c.chipSignature);
  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < size; a += kBlock) {
    putBlockHeader(tx, a);
    c.send_cmd(CMD_EMU_READ, tx, 3);
    // The reply lands straight in the image; its check byte at a + 128 is overwritten next.
    const int len = c.get_cmd(std::span<std::uint8_t>(image + a, 256));
    if (len < 0) return s.failOperation(1);
    if (len != static_cast<int>(kBlock)) return s.failOperation(2);
    p.setProgress(static_cast<int>(a + kBlock));
  }
  files::writeBinFileWhole(path, image, size);
  p.poruka("Downloaded.");
  p.EnableAfterClick(Button::bDownload);
  p.poruka("");
}

}  // namespace quillet::emulator
