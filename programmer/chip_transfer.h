// Read: a chip into a BIN file. Write: a BIN file into a chip. Files are BIN, Intel HEX or
// S-record by their extension unless the options name the format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/session.h"
#include "image/image_file.h"

namespace quillet::programmer {

// The bytes of a chip, as read or as written.
using Image = std::vector<std::uint8_t>;

// After the save dialog was confirmed. The file is replaced only by a complete image.
// Returns the chip's bytes, or the error logged. Throws files::FileError.
device::Result<Image> bReadEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                                   const image::FileOptions& file = {});
// After the open dialog was confirmed. Returns what the chip was given (the model's size, 0xFF
// past the file's end), or the error logged. Throws files::FileError.
device::Result<Image> bWriteEEClick(device::Session& s, const device::Selection& sel, const std::string& path,
                                    const image::FileOptions& file = {});

// Write from memory (the hex view's edited bytes): logs the line given, then writes the image,
// 0xFF past its end, as the Write button writes a file's. The image must fit the chip.
device::Result<Image> writeImageToChip(device::Session& s, const device::Selection& sel,
                                       std::span<const std::uint8_t> image, const device::LogLine& firstLine);

// The chip a selection names, for reading an image file for it: its size and "the 24c02".
image::Target chipTarget(const device::Selection& sel);

// The read's exchange alone: the setup, then the chip's bytes, the gauge counting up to the
// model's size. Nothing logged: the caller ends it.
device::Result<Image> readChip(device::Session& s, const device::Selection& sel);
// The write's exchange alone: the setup, then the image in blocks over the model's size (0xFF
// past the image's end), the gauge counting. Nothing logged: the caller ends it.
device::Result<device::Done> writeChip(device::Session& s, const device::Selection& sel,
                                       std::span<const std::uint8_t> image);

}  // namespace quillet::programmer
