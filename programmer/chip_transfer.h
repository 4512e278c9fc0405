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

// Write from memory (the hex view's edited bytes): logs the line given, then writes the image,
// 0xFF past its end, as the Write button writes a file's. The image must fit the chip.
// Returns 0, or the error number logged.
int writeImageToChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                     const std::string& firstLine);

// The chip a selection names, for reading an image file for it: its size and "the 24c02".
image::Target chipTarget(const device::Selection& sel);

// The read's exchange alone: the setup, then the chip's bytes into imageBuf, the gauge
// counting up to the model's size. Returns 0, or the error number (nothing logged: the caller
// ends it).
int readChip(device::Session& s, const device::Selection& sel);
// The write's exchange alone: the setup, then imageBuf's first model-size bytes in blocks,
// the gauge counting. Returns 0, or the error number (nothing logged: the caller ends it).
int writeChip(device::Session& s, const device::Selection& sel);

}  // namespace quillet::programmer
