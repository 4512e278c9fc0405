// How long a port's read waited, and an interrupt that wakes a waiting read, for the tests of
// every kind of port (termios, RFC 2217, raw TCP).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "link/port.h"

namespace quillet::testing {

using SteadyClock = std::chrono::steady_clock;

inline std::int64_t msSince(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}

// A read that would wait long on port (its timeouts set so) ends with nothing as soon as
// another thread interrupts the port, not at its timeout.
inline void expectInterruptWakesAWaitingRead(link::Port& port) {
  const auto start = SteadyClock::now();
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t b[4];
    return port.read(b, sizeof b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port.interrupt();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0u);
  EXPECT_LT(msSince(start), 3000);
}

}  // namespace quillet::testing
