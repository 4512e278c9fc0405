// The setup exchange for any model and mode against any reply.
#include "device/catalogue.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const device::Selection chip = fuzz::pickChip(choose);
  const auto mode = static_cast<std::uint8_t>(choose.pick(2));
  fuzz::FuzzBench b(data, size);
  b.connected(link::SIGNATURE_2K);
  const int result = static_cast<int>(device::setupExchange(b.conn, chip.family, chip.model, mode));
  // Whatever the reply, the judgement, read as an int, must lie between 0 and 3.
  if (result < 0 || result > 3) fuzz::broken("setup judged a reply as " + std::to_string(result));
  const auto sent = b.dev.hostBytes();
  const auto payload = device::setupPayload(chip.family, chip.model, mode);
  // The frame must be seven bytes: 5, then CMD_SETUP, then the bytes setupPayload builds for the
  // same family, model and mode; the size test runs first, so a frame of another length fails
  // before it is compared.
  if (sent.size() != 7 || sent[0] != 5 || sent[1] != link::CMD_SETUP || !std::equal(payload.begin(), payload.end(), sent.begin() + 2))
    fuzz::broken("setup sent another frame");
  b.conn.closecom();
  return 0;
}
