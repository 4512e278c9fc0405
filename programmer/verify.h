// Verify: the chip read into memory (the Read button's exchange) and compared with a file, as
// the chip holds it after the file was written (0xFF past the file's end).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/session.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::programmer {

struct Verification {
  int error = 0;                 // the device error logged, or 0 when the chip was read
  image::Comparison comparison;  // when error is 0
  bool verified() const { return error == 0 && comparison.same(); }
};

// Logs "Verifying file:<path>", reads the chip, then "Verified." or "Differs: ..."; a device
// error ends as the read's own does. Throws files::FileError for a file that cannot be read,
// before anything is sent or shown.
Verification bVerifyClick(device::Session& s, const device::Selection& sel, const std::string& path,
                          const image::FileOptions& file = {});

// The same against bytes in memory, what the chip should hold (0xFF past their end), with
// the first line given instead of the file's.
Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        const std::string& firstLine);
// The same for an image that is the first bytes of a longer one of wholeLength bytes: past
// the chip's size it never verifies.
Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        std::uint64_t wholeLength, const std::string& firstLine);

}  // namespace quillet::programmer
