// Download BIN against any replies: the file is replaced whole or not at all.
#include "emulator/image_transfer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string target = fuzz::scratchDir() + "/image.bin";
  const std::vector<std::uint8_t> old(100, 0xA5);
  fuzz::writeWhole(target, old);
  fuzz::Choices choose(data, size);
  // One choice byte sets the signature and, with it, the size the saved file must have: 2048 bytes
  // for SIGNATURE_2K and 1024 for the other.
  const bool big = choose.pick(2);
  fuzz::FuzzBench b(data, size);
  b.connected(big ? link::SIGNATURE_2K : 0x1E9386);
  // The prologue runs on the connected session before the download click.
  emulator::downloadPrologue(b.session);
  const auto result = emulator::bDownloadClick(b.session, device::saveTo(target, {}));
  fuzz::checkSaved(target, old, result.ok(), big ? 2048 : 1024, "download");
  if (result.ok() && fuzz::readWhole(target) != *result) fuzz::broken("download returned other bytes than it saved");
  // A failure may only carry log number 1 or 2.
  b.checkEnd(result, {1, 2}, "download");
  return 0;
}
