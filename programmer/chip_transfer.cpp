#include "programmer/chip_transfer.h"

#include <algorithm>
#include <cstring>

#include "device/catalogue.h"
#include "files/bin_file.h"
#include "link/protocol.h"

namespace quillet::programmer {

using device::Button;
using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

std::size_t chipSize(const device::Selection& sel) {
  return static_cast<std::size_t>(device::modelSize(sel.family, sel.model));
}

// The setup exchange in programmer mode; returns 0 or the error number 1..3.
int programmerSetup(device::Session& s, const device::Selection& sel) {
  return static_cast<int>(device::setupExchange(s.conn, sel.family, sel.model, device::kModeProgrammer));
}

int fail(device::Session& s, int err) {
  s.failOperation(err);
  return err;
}

}  // namespace

int readChip(device::Session& s, const device::Selection& sel) {
  Connection& c = s.conn;
  s.setProgress(0);
  const std::size_t size = chipSize(sel);
  s.setMaxValue(static_cast<int>(size));
  if (const int err = programmerSetup(s, sel)) return err;

  // Start address 0, then the size; the chip answers with a bare stream of its bytes.
  const auto payload = chipReadPayload(0, size);
  std::uint8_t* tx = c.txArea();
  std::copy(payload.begin(), payload.end(), tx);
  c.send_cmd(CMD_CHIP_READ, tx, payload.size());
  std::uint8_t* image = c.imageBuf();
  for (std::size_t offset = 0; offset < size; offset += kBlock) {
    const std::size_t got = c.get(image + offset, kBlock);
    if (got == 0) return 3;
    if (got < kBlock) return 4;
    s.setProgress(static_cast<int>(offset + kBlock));
  }
  return 0;
}

int writeChip(device::Session& s, const device::Selection& sel) {
  Connection& c = s.conn;
  s.setProgress(0);
  const std::size_t size = chipSize(sel);
  s.setMaxValue(static_cast<int>(size));
  if (const int err = programmerSetup(s, sel)) return err;

  const std::uint8_t* image = c.imageBuf();
  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < size; a += kBlock) {
    // Payload: address (3 bytes, low first), block length, the 128 data bytes.
    const auto address = chipAddress(a);
    std::copy(address.begin(), address.end(), tx);
    tx[3] = kBlock;
    std::memcpy(tx + 4, image + a, kBlock);
    c.send_cmd(CMD_CHIP_WRITE, tx, 4 + kBlock);
    // The block's errors follow the setup's: 3, 4, 5 for a failed frame, length, status.
    if (const auto reply = device::getStatusReply(c); reply != device::StatusReply::Accepted)
      return static_cast<int>(reply) + 2;
    s.setProgress(static_cast<int>(a + kBlock));
  }
  return 0;
}

int bReadEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                 const image::FileOptions& file) {
  s.DisableAll();
  s.report.poruka("Reading...");
  if (const int err = readChip(s, sel)) return fail(s, err);
  image::writeImage(path, s.conn.imageBuf(), chipSize(sel), file);
  s.report.poruka("Saved to file:" + path);
  s.setProgress(s.maxValue());
  s.EnableAfterClick(Button::bReadEE, sel.family);
  s.report.poruka("");
  return 0;
}

namespace {

// The write's ending once imageBuf holds the image.
int writeImageBuf(device::Session& s, const device::Selection& sel) {
  if (const int err = writeChip(s, sel)) return fail(s, err);
  s.report.poruka("Writed.");
  s.setProgress(s.maxValue());
  s.EnableAfterClick(Button::bWriteEE, sel.family);
  s.report.poruka("");
  return 0;
}

}  // namespace

int bWriteEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                  const image::FileOptions& file) {
  Connection& c = s.conn;
  s.DisableAll();
  s.report.poruka("Writing file:" + path);
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  image::readImage(path, image, kImageBufSize, file);
  return writeImageBuf(s, sel);
}

int bWriteEEImage(device::Session& s, const device::Selection& sel, const std::string& path,
                  std::span<const std::uint8_t> bytes) {
  s.DisableAll();
  s.report.poruka("Writing file:" + path);
  std::uint8_t* image = s.conn.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kImageBufSize), image);
  return writeImageBuf(s, sel);
}

}  // namespace quillet::programmer
