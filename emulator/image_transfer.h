// Upload BIN / Download BIN: the emulator memory image between a file and the device. Files are
// BIN, Intel HEX or S-record by their extension unless the options name the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/session.h"
#include "files/bin_file.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::emulator {

// 2048 bytes for the 2 KiB device signature, else 1024.
std::size_t imageSize(std::uint32_t chipSignature);
// The emulator memory, for reading an image file for it: imageSize and "the emulator".
image::Target emulatorTarget(std::uint32_t chipSignature);

// Steps before the file dialog: gauge to 0, the first log line.
void uploadPrologue(device::Session& s);
// After the dialog was confirmed. Returns 0, or the error number logged. Throws
// files::FileError (controls stay Busy, port stays open).
int bUploadClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});

// Upload from memory (the hex view's edited bytes): logs the line given, then uploads the
// image as Upload BIN uploads a file's, blocks of 128 bytes with 0xFF past its end. The image
// must fit the memory (imageSize). Returns 0, or the error number logged.
int uploadImage(device::Session& s, std::span<const std::uint8_t> image, const std::string& firstLine);

void downloadPrologue(device::Session& s);
// Writes the file only whole (a temporary file renamed over the target). Returns 0, or the
// error number logged. Throws files::FileError.
int bDownloadClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});

// Compare Emulator With File: logs "Verifying file:<path>", downloads the emulator memory into
// imageBuf, then "Verified." or "Differs: ..." over the file's length (an upload writes only
// that much; a file longer than the memory never matches); a device error ends as the
// download's own does. Returns the device error (0 when the memory was read) and the comparison. Throws files::FileError for a file that cannot be
// read, before anything is sent or shown.
struct Comparison {
  int error = 0;
  image::Comparison comparison;
  bool same() const { return error == 0 && comparison.same(); }
};
Comparison bCompareClick(device::Session& s, const std::string& path, const image::FileOptions& file = {});
// The same against bytes in memory, with the first line given instead of the file's.
Comparison compareImage(device::Session& s, std::span<const std::uint8_t> image, const std::string& firstLine);

// The download's exchange alone: the emulator memory into imageBuf (imageSize bytes), the
// gauge counting. Returns 0, or the error number (nothing logged: the caller ends it).
int downloadImage(device::Session& s);

}  // namespace quillet::emulator
