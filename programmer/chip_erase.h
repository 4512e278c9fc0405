// Erase and Blank Check: a chip set to 0xFF throughout, and a chip read to see whether it is.
// They use the Write and Read buttons' exchanges, so the wire is that of writing an all-0xFF
// image and of reading the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/session.h"
#include "image/compare.h"

namespace quillet::programmer {

struct ChipCheck {
  std::optional<device::Error> error;  // the device error logged; none when the chip was read
  image::BlankCheck check;             // when the chip was read
  std::vector<std::uint8_t> chip;      // what was read
  bool blank() const { return !error && check.blank(); }
};

// Logs "Erasing...", writes 0xFF to every byte of the model, reads the chip back, then logs
// "Erased." or "Not blank: ..." (a cell that did not take the write). A device error ends as
// the write's or the read's own does.
ChipCheck bEraseClick(device::Session& s, const device::Selection& sel);

// Logs "Blank checking...", reads the chip, then "Blank." or "Not blank: ...". A device
// error ends as the read's own does.
ChipCheck bBlankCheckClick(device::Session& s, const device::Selection& sel);

}  // namespace quillet::programmer
