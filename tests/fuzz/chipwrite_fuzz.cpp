// Chip write for any model against any replies to its blocks.
#include "device/catalogue.h"
#include "programmer/chip_transfer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image is built once per process. i * 13 wraps to 8 bits, so i = 20 gives 260, stored as 4.
  static const std::vector<std::uint8_t> source = [] {
    std::vector<std::uint8_t> image(4096);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    return image;
  }();
  fuzz::Choices choose(data, size);
  const device::Selection chip = fuzz::pickChip(choose);
  fuzz::FuzzBench b(data, size);
  b.sel = chip;
  // The bench is marked connected before the write, so the write starts with the port already
  // open.
  b.connected(link::SIGNATURE_2K);
  const auto result = programmer::bWriteEEClick(b.session, b.sel, source);
  const auto chipSize = static_cast<std::size_t>(device::modelSize(chip.family, chip.model));
  // The expected host byte count is 7 plus 135 for each whole 128 bytes of the model. A 512-byte
  // model gives 7 + 4 * 135 = 547.
  if (result.ok() && (b.dev.hostBytes().size() != 7 + chipSize / 128 * 135 || result->size() != chipSize))
    fuzz::broken("chip write said done without sending every block");
  b.checkEnd(result, {1, 2, 3, 4, 5}, "chip write");
  return 0;
}
