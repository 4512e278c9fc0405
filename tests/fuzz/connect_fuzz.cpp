// Connect and identify against any device replies.
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const auto as = choose.pick(2) ? device::ConnectAs::Programmer : device::ConnectAs::Spy;
  fuzz::FuzzBench b(data, size);
  const auto result = device::bInfoClick(b.session, as, "/dev/ttyFUZZ", "4000000");
  if (result.ok()) {
    // Only a version reply that names the full or the Lite device connects, and SPY only the full.
    const bool full = result->version.find("eee ") != std::string::npos;
    if (result->kind != (full ? device::DeviceKind::Full : device::DeviceKind::Lite))
      fuzz::broken("connect took a device for the wrong kind");
    if (!full && (as == device::ConnectAs::Spy || result->version.find("eep ") == std::string::npos))
      fuzz::broken("connect let a device through that it should refuse");
    if (b.session.device().version != result->version || b.session.device().signature != result->signature)
      fuzz::broken("connect kept another device than it returned");
  }
  b.checkEnd(result, {1, 2, 3, 4, 5}, "connect");
  return 0;
}
