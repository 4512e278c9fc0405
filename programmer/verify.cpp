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
                           std::uint64_t length, const std::string& firstLine) {
  const std::size_t size = chipTarget(sel).size;
  s.DisableAll();
  s.report.poruka(firstLine);

  Verification v;
  if ((v.error = readChip(s, sel)) != 0) {
    s.failOperation(v.error);
    return v;
  }
  v.comparison = image::compareWithChip(image, length, {s.conn.imageBuf(), size}, true);
  s.report.poruka(image::comparisonText(v.comparison));
  s.setProgress(s.maxValue());
  s.EnableAfterClick(device::Button::bReadEE, sel.family);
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
  return verifyAgainst(s, sel, file.bytes, length, "Verifying file:" + path);
}

Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        const std::string& firstLine) {
  return verifyAgainst(s, sel, image, image.size(), firstLine);
}

Verification verifyChip(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                        std::uint64_t wholeLength, const std::string& firstLine) {
  return verifyAgainst(s, sel, image, std::max<std::uint64_t>(wholeLength, image.size()), firstLine);
}

}  // namespace quillet::programmer
