// Every wait of the link and the operations goes through a Clock, so tests can run the
// long device timeouts in virtual time.
#pragma once

#include <cstdint>

namespace quillet::link {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMs() = 0;
  virtual void sleepMs(std::int64_t ms) = 0;
};

// Steady real time.
class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() override;
  void sleepMs(std::int64_t ms) override;
  static SystemClock& instance();
};

}  // namespace quillet::link
