// Upload BIN against any replies to its blocks.
#include "emulator/image_transfer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

// Built once: byte i of the 2048-byte source is i*7 cut to 8 bits, so byte 40 is 280-256=24.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> source = [] {
    std::vector<std::uint8_t> image(2048);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    return image;
  }();
  fuzz::Choices choose(data, size);
  const bool big = choose.pick(2);
  fuzz::FuzzBench b(data, size);
  // The choice of signature decides how many blocks the upload is meant to send.
  b.connected(big ? link::SIGNATURE_2K : 0x1E9386);
  emulator::uploadPrologue(b.session);
  const auto result = emulator::bUploadClick(b.session, source);
  // A finished upload must have sent every block of 134 bytes: 16 of them, 2144 bytes, for
  // SIGNATURE_2K, and 8 of them, 1072 bytes, otherwise.
  if (result.ok() && b.dev.hostBytes().size() != (big ? 16u : 8u) * 134)
    fuzz::broken("upload said done without sending every block");
  b.checkEnd(result, {1, 2, 3}, "upload");
  return 0;
}
