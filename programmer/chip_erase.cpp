#include "programmer/chip_erase.h"

#include <algorithm>

#include "device/catalogue.h"
#include "link/connection.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

namespace {

// Reads the chip and logs whether it is blank; the last step of both operations.
ChipCheck readAndCheck(device::Session& s, const device::Selection& sel, device::Button clicked,
                       const char* blankLine) {
  ChipCheck r;
  if ((r.error = readChip(s, sel)) != 0) {
    s.failOperation(r.error);
    return r;
  }
  const auto size = static_cast<std::size_t>(device::modelSize(sel.family, sel.model));
  r.check = image::blankCheck({s.conn.imageBuf(), size});
  s.report.poruka(r.check.blank() ? blankLine : image::blankCheckText(r.check));
  s.setProgress(s.maxValue());
  s.EnableAfterClick(clicked, sel.family);
  s.report.poruka("");
  return r;
}

}  // namespace

ChipCheck bEraseClick(device::Session& s, const device::Selection& sel) {
  s.DisableAll();
  s.report.poruka("Erasing...");
  std::fill_n(s.conn.imageBuf(), link::kImageBufSize, 0xFF);
  ChipCheck r;
  if ((r.error = writeChip(s, sel)) != 0) {
    s.failOperation(r.error);
    return r;
  }
  return readAndCheck(s, sel, device::Button::bWriteEE, "Erased.");
}

ChipCheck bBlankCheckClick(device::Session& s, const device::Selection& sel) {
  s.DisableAll();
  s.report.poruka("Blank checking...");
  return readAndCheck(s, sel, device::Button::bReadEE, "Blank.");
}

}  // namespace quillet::programmer
