#include "programmer/verify.h"

#include <algorithm>
#include <vector>

#include "device/catalogue.h"
#include "image/image_file.h"
#include "link/connection.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

namespace {

// Reads the chip and compares it with the image as the chip holds it once written; `length`
// is the image's whole length, so one longer than the chip never verifies.
Verification verifyAgainst(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                           std::uint64_t length, const device::LogLine& firstLine) {
  s.report.poruka(firstLine);

  Verification v;
  device::Result<Image> chip = readChip(s, sel);
  if (!chip) {
    v.error = s.failOperation(chip.error());
    return v;
  }
  v.chip = std::move(chip.value());
  v.comparison = image::compareWithChip(image, length, v.chip, true);
  const std::string text = image::comparisonText(v.comparison);
  s.report.poruka(v.comparison.same() ? device::LogLine(text) : device::LogLine(device::Phrase::Mismatch, text));
  s.setProgress(s.maxValue());
  s.report.poruka("");
  return v;
}

}  // namespace

Verification bVerifyClick(device::Session& s, const device::Selection& sel, const std::string& path,
                          const image::FileOptions& options) {
  // The file first: one that cannot be read leaves the controls as they were.
  const image::Target target = chipTarget(sel);
  const image::TargetImage file = image::readImageFor(path, target, options);
  // The whole file counts: one longer than the chip never verifies, unless its first bytes
  // alone were meant (truncate).
  const std::uint64_t length = options.truncate ? std::min<std::uint64_t>(file.length, target.size) : file.length;
  return verifyAgainst(s, sel, file.bytes, length, {device::Phrase::Verifying, path});
}

Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        const device::LogLine& firstLine) {
  return verifyAgainst(s, sel, image, image.size(), firstLine);
}

Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        std::uint64_t wholeLength, const device::LogLine& firstLine) {
  return verifyAgainst(s, sel, image, std::max<std::uint64_t>(wholeLength, image.size()), firstLine);
}

}  // namespace quillet::programmer
