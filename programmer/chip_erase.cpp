#include "programmer/chip_erase.h"

#include <algorithm>

#include "device/catalogue.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

namespace {

// Reads the chip and logs whether it is blank; the last step of both operations.
ChipCheck readAndCheck(device::Session& s, const device::Selection& sel, const char* blankLine) {
  ChipCheck r;
  device::Result<Image> chip = readChip(s, sel);
  if (!chip) {
    r.error = s.failOperation(chip.error());
    return r;
  }
  r.chip = std::move(chip.value());
  r.check = image::blankCheck(r.chip);
  s.report.poruka(r.check.blank() ? device::LogLine(blankLine)
                                  : device::LogLine(device::Phrase::Mismatch, image::blankCheckText(r.check)));
  s.setProgress(s.maxValue());
  s.report.poruka("");
  return r;
}

}  // namespace

ChipCheck bEraseClick(device::Session& s, const device::Selection& sel) {
  s.report.poruka("Erasing...");
  // An empty image: the write pads the whole chip with 0xFF.
  if (const auto done = writeChip(s, sel, {}); !done) {
    ChipCheck r;
    r.error = s.failOperation(done.error());
    return r;
  }
  return readAndCheck(s, sel, "Erased.");
}

ChipCheck bBlankCheckClick(device::Session& s, const device::Selection& sel) {
  s.report.poruka("Blank checking...");
  return readAndCheck(s, sel, "Blank.");
}

}  // namespace quillet::programmer
