// Upload BIN / Download BIN: the emulator memory image between the face's bytes and the device;
// and Compare Emulator, the memory read and compared with an image. The faces read and write
// the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/image_files.h"
#include "device/session.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::emulator {

// The emulator's memory image.
using Image = std::vector<std::uint8_t>;

// 2048 bytes for the 2 KiB device signature, else 1024.
std::size_t imageSize(std::uint32_t chipSignature);
// The emulator memory, for reading an image file for it: imageSize and "the emulator".
image::Target emulatorTarget(std::uint32_t chipSignature);
// The same for the device the session connected to.
std::size_t imageSize(const device::Session& s);

// Steps before the file dialog: gauge to 0, the first log line ("Upload BIN file to
// emulator..." unless another is given).
void uploadPrologue(device::Session& s, const device::LogLine& firstLine = {device::Phrase::Uploading});
// Once the face has read the file: the image (up to the memory's size) in 128-byte blocks
// with 0xFF past its end, then "Uploaded.". Returns what was uploaded, or the error logged.
device::Result<Image> bUploadClick(device::Session& s, std::span<const std::uint8_t> image);

// Steps before the file dialog: gauge to 0 and to the memory's size, the first log line.
// What an upload of the changed blocks did: the image uploaded (as bUploadClick gives it)
// and how many of the memory's blocks were written.
struct ChangedUpload {
  Image image;
  std::size_t blocksWritten = 0;
  std::size_t blocks = 0;  // the image's, in all
};
// bUploadClick on the blocks that differ alone: the memory downloaded, then each 128-byte
// block of the image (0xFF past its end) that differs from it sent; then "Uploaded N of M
// blocks." or "The emulator already holds the image.". Returns what was uploaded, or the
// error logged.
device::Result<ChangedUpload> uploadChangedBlocks(device::Session& s, std::span<const std::uint8_t> image);

void downloadPrologue(device::Session& s);
// The memory's bytes, handed to save (the face writes the file), then "Downloaded.". Returns
// the memory's bytes, or the error: a device error with the failure's ending logged, or save's
// file error with nothing more logged.
device::Result<Image> bDownloadClick(device::Session& s, const device::Save& save);

// What the memory holds and how it compares; a difference is a finding, not an error.
struct Comparison {
  image::Comparison comparison;
  Image memory;  // what was read
  bool same() const { return comparison.same(); }
};
// Compare Emulator With File, once the face has logged its first line: downloads the memory,
// then "Verified (...)." or "Differs: ..." over the image's length (an upload writes only that
// much; wholeLength longer than the memory never matches). A device error ends as the
// download's own does.
device::Result<Comparison> compareEmulator(device::Session& s, std::span<const std::uint8_t> image,
                                           std::uint64_t wholeLength);

// The download's exchange alone: the emulator memory (imageSize bytes), the gauge counting.
// Nothing logged: the caller ends it.
device::Result<Image> downloadImage(device::Session& s);

}  // namespace quillet::emulator
