// Read: a chip into a BIN file. Write: a BIN file into a chip. Files are BIN, Intel HEX or
// S-record by their extension unless the options name the format.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/session.h"
#include "image/image_file.h"

namespace quillet::programmer {

// After the save dialog was confirmed. The file is replaced only by a complete image.
// Returns 0, or the error number logged. Throws files::FileError.
int bReadEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                 const image::FileOptions& file = {});
// After the open dialog was confirmed. Returns 0, or the error number logged. Throws
// files::FileError.
int bWriteEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                  const image::FileOptions& file = {});
// The same with the file's bytes already read (and perhaps changed, such as a serial number
// patched in); path only names them in the log. Bytes past the chip's size are left out.
int bWriteEEImage(device::Session& s, const device::Selection& sel, const std::string& path,
                  std::span<const std::uint8_t> image);

// The read's exchange alone: the setup, then the chip's bytes into imageBuf, the gauge
// counting up to the model's size. Returns 0, or the error number (nothing logged: the caller
// ends it).
int readChip(device::Session& s, const device::Selection& sel);
// The write's exchange alone: the setup, then imageBuf's first model-size bytes in blocks,
// the gauge counting. Returns 0, or the error number (nothing logged: the caller ends it).
int writeChip(device::Session& s, const device::Selection& sel);

}  // namespace quillet::programmer
