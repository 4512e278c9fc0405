#include "programmer/verify.h"

#include <vector>

#include "device/catalogue.h"
#include "image/image_file.h"
#include "link/connection.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

Verification bVerifyClick(device::Session& s, const device::Selection& sel, const std::string& path,
                          const image::FileOptions& options) {
  // The file first: one that cannot be read leaves the controls as they were.
  std::vector<std::uint8_t> file(link::kImageBufSize, 0xFF);
  file.resize(image::readImage(path, file.data(), file.size(), options));
  return bVerifyImage(s, sel, path, file);
}

Verification bVerifyImage(device::Session& s, const device::Selection& sel, const std::string& path,
                          std::span<const std::uint8_t> file) {
  const std::size_t size = static_cast<std::size_t>(device::modelSize(sel.family, sel.model));
  const std::vector<std::uint8_t> expected = image::writtenImage(file, size);
  s.DisableAll();
  s.report.poruka("Verifying file:" + path);

  Verification v;
  if ((v.error = readChip(s, sel)) != 0) {
    s.failOperation(v.error);
    return v;
  }
  v.comparison = image::compareBytes(expected, {s.conn.imageBuf(), size});
  s.report.poruka(image::comparisonText(v.comparison));
  s.setProgress(s.maxValue());
  s.EnableAfterClick(device::Button::bReadEE, sel.family);
  s.report.poruka("");
  return v;
}

}  // namespace quillet::programmer
