// Verify: the chip read (the Read button's exchange) and compared with an image, as the chip
// holds it once the image was written (0xFF past its end).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/session.h"
#include "image/compare.h"

namespace quillet::programmer {

// What the chip holds and how it compares; a difference is a finding, not an error.
struct Verification {
  image::Comparison comparison;
  std::vector<std::uint8_t> chip;  // what was read
  bool verified() const { return comparison.same(); }
};

// Once the face has logged its first line ("Verifying file:" with the path): reads the chip
// and logs "Verified (0x0000-0x00FF)." or "Differs: ...". image holds at most the chip's size;
// wholeLength is the image's whole length, so one longer than the chip never verifies. skip:
// addresses left out of the compare (the verdict counts them). A device error ends as the
// read's own does.
device::Result<Verification> verifyChip(device::Session& s, const device::Selection& sel,
                                         std::span<const std::uint8_t> image, std::uint64_t wholeLength,
                                         std::span<const image::SkipRange> skip = {});

}  // namespace quillet::programmer
