/*
 * The real-time Clock: milliseconds from steady_clock, sleeps that skip zero or negative waits,
 * and one shared instance.
 */
#include "link/clock.h"

#include <chrono>
#include <thread>

namespace quillet::link {

std::int64_t SystemClock::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SystemClock& SystemClock::instance() {
  // Function-local static: built once, on first call.
  static SystemClock clock;
  return clock;
}

}  // namespace quillet::link
