// What a network port does with a server's flood whose byte k is k mod 256, for the tests of
// both kinds of network port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "link/rfc2217.h"

namespace quillet::testing {

// While nobody reads the port: waits (5 s at most) until its queue has reached the bound.
inline void waitForAFullQueue(const link::Port& port) {
  for (int i = 0; i < 500 && link::networkQueuePeak(port) < link::kNetworkQueueBytes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Reads the flood's first `total` bytes, resting a moment after every 256 KiB when `resting`;
// how many of them were not the flood's byte.
inline std::size_t wrongFloodBytes(link::Port& port, std::size_t total, bool resting) {
  std::vector<std::uint8_t> got(1000);
  std::size_t at = 0;
  std::size_t wrong = 0;
  while (at < total) {
    const std::size_t n = port.read(got.data(), got.size());
    if (n == 0) {
      ADD_FAILURE() << "nothing came after " << at << " bytes";
      return wrong + total - at;
    }
    for (std::size_t i = 0; i < n; ++i) wrong += got[i] != static_cast<std::uint8_t>(at + i);
    at += n;
    if (resting && at % (256u << 10) < got.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return wrong;
}

// A server that floods faster than the host reads (its flood(total) and sent()): with nobody
// reading, the port's queue fills to its bound and stops there before the flood is all sent;
// a reader then gets the first 4 MiB in order, resting now and then when `resting`, and the
// queue never holds more.
template <class Server>
void expectAFloodHeldBackAtTheQueueBound(Server& server, link::Port& port, bool resting) {
  constexpr std::size_t kFlood = 32u << 20;
  server.flood(kFlood);
  waitForAFullQueue(port);
  EXPECT_EQ(link::networkQueuePeak(port), link::kNetworkQueueBytes);
  EXPECT_LT(server.sent(), kFlood);
  EXPECT_EQ(wrongFloodBytes(port, 4u << 20, resting), 0u);
  EXPECT_LE(link::networkQueuePeak(port), link::kNetworkQueueBytes);
}

}  // namespace quillet::testing
