#include "programmer/verify.h"

#include <algorithm>
#include <vector>

#include "device/catalogue.h"
#include "image/image_file.h"
#include "link/connection.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

Verification bVerifyClick(device::Session& s, const device::Selection& sel, const std::string& path,
                          const image::FileOptions& options) {
  // The file first: one that cannot be read leaves the controls as they were.
  const image::Target target = chipTarget(sel);
  const std::size_t size = target.size;
  const image::TargetImage file = image::readImageFor(path, target, options);
  // The whole file counts: one longer than the chip never verifies, unless its first bytes
  // alone were meant (truncate).
  const std::uint64_t length = options.truncate ? std::min<std::uint64_t>(file.length, size) : file.length;
  s.DisableAll();
  s.report.poruka("Verifying file:" + path);

  Verification v;
  if ((v.error = readChip(s, sel)) != 0) {
    s.failOperation(v.error);
    return v;
  }
  v.comparison = image::compareWithChip(file.bytes, length, {s.conn.imageBuf(), size}, true);
  s.report.poruka(image::comparisonText(v.comparison));
  s.setProgress(s.maxValue());
  s.EnableAfterClick(device::Button::bReadEE, sel.family);
  s.report.poruka("");
  return v;
}

}  // namespace quillet::programmer
