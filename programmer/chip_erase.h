// Erase and Blank Check: a chip set to 0xFF throughout, and a chip read to see whether it is.
// They use the Write and Read buttons' exchanges, so the wire is that of writing an all-0xFF
// image and of reading the chip.
#pragma once

#include <cstdint>
#include <vector>

#include "device/session.h"
#include "image/compare.h"

namespace quillet::programmer {

// What the chip holds and where it is not blank; a byte not 0xFF is a finding, not an error.
struct ChipCheck {
  image::BlankCheck check;
  std::vector<std::uint8_t> chip;  // what was read
  bool blank() const { return check.blank(); }
};

// Logs "Erasing...", writes 0xFF to every byte of the model, reads the chip back, then logs
// "Erased." or "Not blank: ..." (a cell that did not take the write). A device error ends as
// the write's or the read's own does.
device::Result<ChipCheck> eraseChip(device::Session& s, const device::Selection& sel);

// Logs "Blank checking...", reads the chip, then "Blank." or "Not blank: ...". A device
// error ends as the read's own does.
device::Result<ChipCheck> blankCheckChip(device::Session& s, const device::Selection& sel);

}  // namespace quillet::programmer
