// Chip read for any model against any device stream: the file is replaced whole or not at all.
#include "device/catalogue.h"
#include "programmer/chip_transfer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string target = fuzz::scratchDir() + "/chip.bin";
  // Each run seeds the file with 100 bytes of 0x5A, so a failed read that touches it is caught.
  const std::vector<std::uint8_t> old(100, 0x5A);
  fuzz::writeWhole(target, old);
  // Choices moves data and size forward through its references, so the chip choice bytes are used
  // up before FuzzBench takes what remains as the device's stream. Building the bench first would
  // hand those bytes to the device.
  fuzz::Choices choose(data, size);
  const device::Selection chip = fuzz::pickChip(choose);
  fuzz::FuzzBench b(data, size);
  b.sel = chip;
  b.connected(link::SIGNATURE_2K);
  const auto result = programmer::bReadEEClick(b.session, b.sel, device::saveTo(target, {}));
  const auto chipSize = static_cast<std::size_t>(device::modelSize(chip.family, chip.model));
  fuzz::checkSaved(target, old, result.ok(), chipSize, "chip read");
  // On success the returned bytes must be exactly the model's size and equal to what the file now
  // holds.
  if (result.ok() && (result->size() != chipSize || fuzz::readWhole(target) != *result))
    fuzz::broken("chip read returned other bytes than it saved");
  b.checkEnd(result, {1, 2, 3, 4}, "chip read");
  return 0;
}
