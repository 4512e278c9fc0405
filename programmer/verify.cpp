/*
 * Verify's work: the chip read as the Read button does, then compared with the image, the verdict
 * and its text handed to judgeRead.
 */
#include "programmer/verify.h"

#include <algorithm>

#include "device/transfer.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

device::Result<Verification> verifyChip(device::Session& s, const device::Selection& sel,
                                         std::span<const std::uint8_t> image, std::uint64_t wholeLength,
                                         std::span<const image::SkipRange> skip) {
  // The compare runs over the longer of the two, so a wholeLength below the image's size cannot
  // shorten it.
  const std::uint64_t length = std::max<std::uint64_t>(wholeLength, image.size());
  return device::judgeRead(s, readChip(s, sel), [&](Image chip) {
    Verification v{image::compareWithChip(image, length, chip, true, skip), std::move(chip)};
    const bool good = v.verified();
    std::string text = image::comparisonText(v.comparison);
    return device::Verdict<Verification>{std::move(v), good, std::move(text)};
  }, true);
}

}  // namespace quillet::programmer
