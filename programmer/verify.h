// Verify: the chip read into memory (the Read button's exchange) and compared with a file, as
// the chip holds it after the file was written (0xFF past the file's end).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/session.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::programmer {

struct Verification {
  std::optional<device::Error> error;  // the device error logged; none when the chip was read
  image::Comparison comparison;        // when the chip was read
  std::vector<std::uint8_t> chip;      // what was read
  bool verified() const { return !error && comparison.same(); }
};

// Logs "Verifying file:<path>", reads the chip, then "Verified." or "Differs: ..."; a device
// error ends as the read's own does. Throws files::FileError for a file that cannot be read,
// before anything is sent or shown.
Verification bVerifyClick(device::Session& s, const device::Selection& sel, const std::string& path,
                          const image::FileOptions& file = {});

// The same against bytes in memory, what the chip should hold (0xFF past their end), with
// the first line given instead of the file's.
Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        const device::LogLine& firstLine);
// The same for an image that is the first bytes of a longer one of wholeLength bytes: past
// the chip's size it never verifies.
Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        std::uint64_t wholeLength, const device::LogLine& firstLine);

}  // namespace quillet::programmer
