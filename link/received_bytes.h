// The bytes a network port's receiver has queued, taken as a local port's read takes them:
// Win32-style timeouts (a total for the read, an interval between bytes once one came), and
// at once when the connection has ended or the read was interrupted.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "link/port.h"

namespace quillet::link {

// Called with lock held on the mutex that guards rx and both flags. arrived is notified when
// bytes come or the stream ends; room is notified as bytes are taken, for a receiver that waits
// for room in a bounded queue.
inline std::size_t takeReceived(std::unique_lock<std::mutex>& lock, std::condition_variable& arrived,
                                std::condition_variable& room, std::deque<std::uint8_t>& rx, const Timeouts& t,
                                const bool& interrupted, const bool& ended, std::uint8_t* dst, std::size_t n) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  if (n == 0) return 0;
  const auto start = Clock::now();
  const auto deadline = start + milliseconds(std::int64_t{t.readTotalConstant} +
                                             std::int64_t{t.readTotalMultiplier} * static_cast<std::int64_t>(n));
  std::size_t got = 0;
  auto lastByte = start;
  while (true) {
    if (interrupted) return got;
    const std::size_t take = std::min(n - got, rx.size());
    if (take > 0) {
      std::copy_n(rx.begin(), take, dst + got);
      rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(take));
      room.notify_all();
      got += take;
      lastByte = Clock::now();
      if (got == n) return got;
    }
    // A dropped connection reads as a vanished local port: no bytes, at once.
    if (ended) return got;
    auto limit = deadline;
    if (got > 0 && t.readInterval > 0) limit = std::min(limit, lastByte + milliseconds(t.readInterval));
    if (Clock::now() >= limit) return got;
    arrived.wait_until(lock, limit);
  }
}

}  // namespace quillet::link
