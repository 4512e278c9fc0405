#include "programmer/chip_erase.h"

#include "device/transfer.h"
#include "programmer/chip_transfer.h"

namespace quillet::programmer {

namespace {

// Reads the chip and logs whether it is blank; the last step of both operations.
device::Result<ChipCheck> readAndCheck(device::Session& s, const device::Selection& sel, const char* blankLine) {
  return device::judgeRead(s, readChip(s, sel), [&](Image chip) {
    ChipCheck r{image::blankCheck(chip), std::move(chip)};
    const bool blank = r.blank();
    std::string text = blank ? std::string(blankLine) : image::blankCheckText(r.check);
    return device::Verdict<ChipCheck>{std::move(r), blank, std::move(text)};
  }, true);
}

}  // namespace

device::Result<ChipCheck> eraseChip(device::Session& s, const device::Selection& sel) {
  s.report.logLine("Erasing...");
  // An empty image: the write pads the whole chip with 0xFF.
  if (const auto done = writeChip(s, sel, {}); !done) return s.failOperation(done.error());
  return readAndCheck(s, sel, "Erased.");
}

device::Result<ChipCheck> blankCheckChip(device::Session& s, const device::Selection& sel) {
  s.report.logLine("Blank checking...");
  return readAndCheck(s, sel, "Blank.");
}

}  // namespace quillet::programmer
