/*
 * Moves a chip's bytes over the link both ways and wraps those transfers as the Read and Write
 * buttons' operations. readChip and writeChip each run the setup exchange before their own and
 * only move the gauge, returning device errors bare; the button functions and writeChangedBlocks
 * log the steps and pass a device error through failOperation. Every write goes through
 * kChipBlocks and covers the model's size, the image padded to it by writtenImage.
 */
#include "programmer/chip_transfer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "device/catalogue.h"
#include "device/transfer.h"
#include "image/compare.h"
#include "link/protocol.h"

namespace quillet::programmer {

using namespace quillet::link;

namespace {

std::size_t chipSize(const device::Selection& sel) {
  return static_cast<std::size_t>(device::modelSize(sel.family, sel.model));
}

// Payload: the block's address (3 bytes, low first) and its length; the data follow.
std::vector<std::uint8_t> chipBlockHeader(std::size_t address) {
  const auto a = chipAddress(address);
  return {a[0], a[1], a[2], static_cast<std::uint8_t>(device::kBlockBytes)};
}

// The one block-write description shared by the whole write and the changed-blocks write, so both
// send the same command and header and end in the same error codes.
constexpr device::BlockWrite kChipBlocks{CMD_CHIP_WRITE, chipBlockHeader, device::ErrorCode::ChipBlockNoReply,
                                         device::ErrorCode::ChipBlockWrongLength, device::ErrorCode::ChipBlockRefused};

}  // namespace

image::Target chipTarget(const device::Selection& sel) {
  const auto names = device::modelNames(sel.family);
  // A model index below zero or past the family's list names no model, so the text falls back to
  // "the chip".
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
  // The reply is taken a block at a time so the gauge moves as it comes; if blocks were 128 bytes,
  // a 300-byte chip would be read as 128, 128 and 44 bytes.
  for (std::size_t offset = 0; offset < size; offset += device::kBlockBytes) {
    const std::size_t want = std::min(device::kBlockBytes, size - offset);
    const std::size_t got = c.get(image.data() + offset, want);
    // No bytes at all is told apart from a cut-off stream, each with its own error code.
    if (got == 0) return device::ErrorCode::NoChipData;
    if (got < want) return device::ErrorCode::ChipDataShort;
    s.setProgress(static_cast<int>(offset + device::kBlockBytes));
  }
  return image;
}

device::Result<device::Done> writeChip(device::Session& s, const device::Selection& sel,
                                       std::span<const std::uint8_t> bytes) {
  s.setProgress(0);
  // The chip as it is once the image was written: the model's size, 0xFF past the image's end.
  const Image image = image::writtenImage(bytes, chipSize(sel));
  s.setMaxValue(static_cast<int>(image.size()));
  if (const auto err =
          device::setupError(device::setupExchange(s.conn, sel.family, sel.model, device::kModeProgrammer)))
    return *err;
  return device::writeBlocks(s, image, kChipBlocks);
}

device::Result<ChangedWrite> writeChangedBlocks(device::Session& s, const device::Selection& sel,
                                                std::span<const std::uint8_t> bytes) {
  // blocks counts whole blocks of the model's size, by integer division, for the "Wrote N of M"
  // line.
  ChangedWrite w{image::writtenImage(bytes, chipSize(sel)), 0, chipSize(sel) / device::kBlockBytes};
  // The chip is read first, with its own setup and gauge run, so only blocks that differ from the
  // padded image need writing.
  auto chip = readChip(s, sel);
  if (!chip) return s.failOperation(chip.error());
  const std::vector<std::size_t> changed = device::changedBlocks(w.chip, chip.value());
  // Nothing differs: no setup or write is sent, the gauge is filled and blocksWritten stays 0.
  if (changed.empty()) {
    s.report.logLine("The chip already holds the image.");
    s.setProgress(s.maxValue());
    s.report.logLine("");
    return w;
  }
  s.setProgress(0);
  s.setMaxValue(static_cast<int>(changed.size() * device::kBlockBytes));
  // A setup exchange comes before the writes, as in writeChip; readChip's own setup served only
  // the read.
  if (const auto err =
          device::setupError(device::setupExchange(s.conn, sel.family, sel.model, device::kModeProgrammer)))
    return s.failOperation(*err);
  if (const auto done = device::writeBlocks(s, w.chip, kChipBlocks, changed); !done)
    return s.failOperation(done.error());
  w.blocksWritten = changed.size();
  s.report.logLine("Wrote " + std::to_string(w.blocksWritten) + " of " + std::to_string(w.blocks) + " blocks.");
  s.setProgress(s.maxValue());
  s.report.logLine("");
  return w;
}

device::Result<Image> bReadEEClick(device::Session& s, const device::Selection& sel, const device::Save& save) {
  s.report.logLine("Reading...");
  device::Result<Image> chip = readChip(s, sel);
  if (!chip) return s.failOperation(chip.error());
  const device::Result<std::string> saved = save(chip.value());
  // A failed save is a file error, not a device one, so it skips failOperation and the chip's
  // bytes are not returned.
  if (!saved) return saved.error();
  s.report.logLine({device::Phrase::SavedTo, saved.value()});
  s.setProgress(s.maxValue());
  s.report.logLine("");
  return chip;
}

device::Result<Image> bWriteEEClick(device::Session& s, const device::Selection& sel,
                                    std::span<const std::uint8_t> bytes) {
  if (const auto done = writeChip(s, sel, bytes); !done) return s.failOperation(done.error());
  s.report.logLine({device::Phrase::Written});
  s.setProgress(s.maxValue());
  s.report.logLine("");
  // writeChip keeps its padded image to itself, so the same padding is computed again for the
  // caller.
  return image::writtenImage(bytes, chipSize(sel));
}

}  // namespace quillet::programmer
