#include "programmer/chip_transfer.h"

#include <algorithm>
#include <cstring>

#include "device/catalogue.h"
#include "emulator/image_transfer.h"
#include "link/protocol.h"

namespace quillet::programmer {

using device::Button;
using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

void putAddress(std::uint8_t* dst, std::size_t a) {
  dst[0] = static_cast<std::uint8_t>(a & 0xFF);
  dst[1] = static_cast<std::uint8_t>((a >> 8) & 0xFF);
  dst[2] = static_cast<std::uint8_t>((a >> 16) & 0xFF);
}

// The setup exchange in programmer mode; returns 0 or the error number 1..3.
int programmerSetup(device::Session& s) {
  return static_cast<int>(
      device::setupExchange(s.conn, s.panel.familyIndex(), s.panel.modelIndex(), device::kModeProgrammer));
}

}  // namespace

void bReadEEClick(device::Session& s, const std::string& path) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.DisableAll();
  p.poruka("Reading...");
  p.setProgress(0);
  const std::size_t size = static_cast<std::size_t>(device::modelSize(p.familyIndex(), p.modelIndex()));
  p.setMaxValue(static_cast<int>(size));
  if (const int err = programmerSetup(s)) return s.failOperation(err);

  // Start address 0, then the size; the chip answers with a bare stream of its bytes.
  std::uint8_t* tx = c.txArea();
  putAddress(tx, 0);
  putAddress(tx + 3, size);
  c.send_cmd(CMD_CHIP_READ, tx, 6);
  std::uint8_t* image = c.imageBuf();
  for (std::size_t offset = 0; offset < size; offset += kBlock) {
    const std::size_t got = c.get(image + offset, kBlock);
    if (got == 0) return s.failOperation(3);
    if (got < kBlock) return s.failOperation(4);
    p.setProgress(static_cast<int>(offset + kBlock));
  }
  files::writeBinFileWhole(path, image, size);
  p.poruka("Saved to file:" + path);
  p.setProgress(p.maxValue());
  p.EnableAfterClick(Button::bReadEE);
  p.poruka("");
}

void bWriteEEClick(device::Session& s, const std::string& path) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.DisableAll();
  p.poruka("Writing file:" + path);
  std::uint8_t* image = c.imageBuf();
  std::fill_n(image, kImageBufSize, 0xFF);
  files::readBinFile(path, image, kImageBufSize);
  p.setProgress(0);
  const std::size_t size = static_cast<std::size_t>(device::modelSize(p.familyIndex(), p.modelIndex()));
  p.setMaxValue(static_cast<int>(size));
  if (const int err = programmerSetup(s)) return s.failOperation(err);

  std::uint8_t* tx = c.txArea();
  for (std::size_t a = 0; a < size; a += kBlock) {
    // Payload: address (3 bytes, low first), block length, the 128 data bytes.
    putAddress(tx, a);
    tx[3] = kBlock;
    std::memcpy(tx + 4, image + a, kBlock);
    c.send_cmd(CMD_CHIP_WRITE, tx, 4 + kBlock);
    // The block's errors follow the setup's: 3, 4, 5 for a failed frame, length, status.
    if (const auto reply = device::getStatusReply(c); reply != device::StatusReply::Accepted)
      return s.failOperation(static_cast<int>(reply) + 2);
    p.setProgress(static_cast<int>(a + kBlock));
  }
  p.poruka("Writed.");
  p.setProgress(p.maxValue());
  p.EnableAfterClick(Button::bWriteEE);
  p.poruka("");
}

}  // namespace quillet::programmer
