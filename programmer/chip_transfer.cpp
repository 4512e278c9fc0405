#include "programmer/chip_transfer.h"

#include <algorithm>
#include <array>

#include "device/catalogue.h"
#include "files/bin_file.h"
#include "link/protocol.h"

namespace quillet::programmer {

using namespace quillet::link;

namespace {

constexpr std::size_t kBlock = 128;

std::size_t chipSize(const device::Selection& sel) {
  return static_cast<std::size_t>(device::modelSize(sel.family, sel.model));
}

// The chip as it is once the image was written: the model's size, 0xFF past the image's end.
Image chipImage(const device::Selection& sel, std::span<const std::uint8_t> image) {
  Image chip(chipSize(sel), 0xFF);
  std::copy_n(image.begin(), std::min(image.size(), chip.size()), chip.begin());
  return chip;
}

}  // namespace

image::Target chipTarget(const device::Selection& sel) {
  const auto names = device::modelNames(sel.family);
  const bool known = sel.model >= 0 && static_cast<std::size_t>(sel.model) < names.size();
  return {chipSize(sel), known ? "the " + names[static_cast<std::size_t>(sel.model)] : "the chip"};
}

device::Result<Image> readChip(device::Session& s, const device::Selection& sel) {
  Connection& c = s.conn;
  s.setProgress(0);
  const std::size_t size = chipSize(sel);
  s.setMaxValue(static_cast<int>(size));
  if (const auto err = device::setupError(device::setupExchange(c, sel.family, sel.model, device::kModeProgrammer)))
    return *err;

  // Start address 0, then the size; the chip answers with a bare stream of its bytes.
  const auto payload = chipReadPayload(0, size);
  c.send_cmd(CMD_CHIP_READ, payload.data(), payload.size());
  Image image(size);
  for (std::size_t offset = 0; offset < size; offset += kBlock) {
    const std::size_t want = std::min(kBlock, size - offset);
    const std::size_t got = c.get(image.data() + offset, want);
    if (got == 0) return device::ErrorCode::NoChipData;
    if (got < want) return device::ErrorCode::ChipDataShort;
    s.setProgress(static_cast<int>(offset + kBlock));
  }
  return image;
}

device::Result<device::Done> writeChip(device::Session& s, const device::Selection& sel,
                                       std::span<const std::uint8_t> bytes) {
  Connection& c = s.conn;
  s.setProgress(0);
  const Image image = chipImage(sel, bytes);
  s.setMaxValue(static_cast<int>(image.size()));
  if (const auto err = device::setupError(device::setupExchange(c, sel.family, sel.model, device::kModeProgrammer)))
    return *err;

  std::array<std::uint8_t, 4 + kBlock> tx{};
  for (std::size_t a = 0; a < image.size(); a += kBlock) {
    // Payload: address (3 bytes, low first), block length, the 128 data bytes.
    const auto address = chipAddress(a);
    std::copy(address.begin(), address.end(), tx.begin());
    tx[3] = kBlock;
    std::fill(tx.begin() + 4, tx.end(), 0xFF);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(a), std::min(kBlock, image.size() - a), tx.begin() + 4);
    c.send_cmd(CMD_CHIP_WRITE, tx.data(), tx.size());
    switch (device::getStatusReply(c)) {
      case device::StatusReply::Accepted: break;
      case device::StatusReply::FrameFailed: return device::ErrorCode::ChipBlockNoReply;
      case device::StatusReply::WrongLength: return device::ErrorCode::ChipBlockWrongLength;
      case device::StatusReply::Refused: return device::ErrorCode::ChipBlockRefused;
    }
    s.setProgress(static_cast<int>(a + kBlock));
  }
  return device::Done{};
}

device::Result<Image> bReadEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                                   const image::FileOptions& file) {
  s.report.poruka("Reading...");
  device::Result<Image> chip = readChip(s, sel);
  if (!chip) return s.failOperation(chip.error());
  image::writeImage(path, chip->data(), chip->size(), file);
  s.report.poruka({device::Phrase::SavedTo, path});
  s.setProgress(s.maxValue());
  s.report.poruka("");
  return chip;
}

namespace {

// The write's exchange and its ending, as the Write button goes on once its file is loaded.
device::Result<Image> writeAndLog(device::Session& s, const device::Selection& sel, Image chip) {
  if (const auto done = writeChip(s, sel, chip); !done) return s.failOperation(done.error());
  s.report.poruka({device::Phrase::Written});
  s.setProgress(s.maxValue());
  s.report.poruka("");
  return chip;
}

}  // namespace

device::Result<Image> bWriteEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                                    const image::FileOptions& file) {
  s.report.poruka({device::Phrase::Writing, path});
  // A longer BIN file writes its first bytes; record data beyond the chip is refused here,
  // before anything is sent.
  const image::TargetImage fileImage = image::readImageFor(path, chipTarget(sel), file);
  return writeAndLog(s, sel, chipImage(sel, fileImage.bytes));
}

device::Result<Image> writeImageToChip(device::Session& s, const device::Selection& sel,
                                       std::span<const std::uint8_t> bytes, const device::LogLine& firstLine) {
  s.report.poruka(firstLine);
  return writeAndLog(s, sel, chipImage(sel, bytes));
}

}  // namespace quillet::programmer
