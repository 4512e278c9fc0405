// Upload BIN / Download BIN: the emulator memory image between a file and the device. Files are
// BIN, Intel HEX or S-record by their extension unless the options name the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/session.h"
#include "files/bin_file.h"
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

// Steps before the file dialog: gauge to 0, the first log line.
void uploadPrologue(device::Session& s);
// After the dialog was confirmed. Returns what was uploaded (the file's bytes, up to the
// memory's size), or the error logged. Throws files::FileError (the port stays open).
device::Result<Image> bUploadClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});

// Upload from memory (the hex view's edited bytes): logs the line given, then uploads the
// image as Upload BIN uploads a file's, blocks of 128 bytes with 0xFF past its end. The image
// must fit the memory (imageSize).
device::Result<Image> uploadImage(device::Session& s, std::span<const std::uint8_t> image,
                                  const device::LogLine& firstLine);

void downloadPrologue(device::Session& s);
// Writes the file only whole (a temporary file renamed over the target). Returns the memory's
// bytes, or the error logged. Throws files::FileError.
device::Result<Image> bDownloadClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});

// Compare Emulator With File: logs "Verifying file:<path>", downloads the emulator memory,
// then "Verified." or "Differs: ..." over the file's length (an upload writes only that much;
// a file longer than the memory never matches); a device error ends as the download's own
// does. Throws files::FileError for a file that cannot be read, before anything is sent or
// shown.
struct Comparison {
  std::optional<device::Error> error;  // the device error logged; none when the memory was read
  image::Comparison comparison;
  Image memory;  // what was read
  bool same() const { return !error && comparison.same(); }
};
Comparison bCompareClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});
// The same against bytes in memory, with the first line given instead of the file's.
Comparison compareImage(device::Session& s, std::span<const std::uint8_t> image, const device::LogLine& firstLine);

// The download's exchange alone: the emulator memory (imageSize bytes), the gauge counting.
// Nothing logged: the caller ends it.
device::Result<Image> downloadImage(device::Session& s);

}  // namespace quillet::emulator
