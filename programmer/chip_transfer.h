// Read: a chip's bytes, handed to the face to save. Write: an image's bytes into a chip. The
// faces read and write the files; these get and give bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/image_files.h"
#include "device/session.h"
#include "image/image_file.h"

namespace quillet::programmer {

// The bytes of a chip, as read or as written.
using Image = std::vector<std::uint8_t>;

// The Read button once its file was chosen: "Reading...", the chip's bytes, which save writes
// where the user asked, then "Saved to file:" with the name save answered. Returns the
// chip's bytes, or the error: a device error with the failure's ending logged, or save's file
// error with nothing more logged.
device::Result<Image> bReadEEClick(device::Session& s, const device::Selection& sel, const device::Save& save);
// The Write button once its file was read (the face logs "Writing file:" first): the image
// into the whole chip, 0xFF past its end, then "Writed.". Returns what the chip was given
// (the model's size), or the error logged.
device::Result<Image> bWriteEEClick(device::Session& s, const device::Selection& sel,
                                    std::span<const std::uint8_t> image);

// What a write of the changed blocks did: the chip as it holds the image now (the model's
// size), and how many of its blocks were written.
struct ChangedWrite {
  Image chip;
  std::size_t blocksWritten = 0;
  std::size_t blocks = 0;  // the chip's, in all
};
// The Write button's work on the blocks that differ alone (the face logs "Writing file:"
// first): the chip read, then each 128-byte block that differs from the image (0xFF past its
// end) written, the gauge counting the read and then the written blocks; then "Wrote N of M
// blocks." or "The chip already holds the image.". The window's Write keeps its exchange of
// every block. Returns what the chip holds now, or the error logged.
device::Result<ChangedWrite> writeChangedBlocks(device::Session& s, const device::Selection& sel,
                                                std::span<const std::uint8_t> image);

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
