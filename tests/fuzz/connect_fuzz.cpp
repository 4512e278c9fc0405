// Connect and identify against any device replies.
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const auto button = choose.pick(2) ? device::Button::bInfoProg : device::Button::bInfo;
  const int family = choose.pick(2);
  fuzz::FuzzBench b(data, size);
  const int result = device::bInfoClick(b.session, button, "/dev/ttyFUZZ", "4000000", family);
  b.checkEnd(result, {1, 2, 3, 4, 5}, "connect");
  return 0;
}
