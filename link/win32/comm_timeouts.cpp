#include "link/win32/comm_timeouts.h"

#include <algorithm>

namespace quillet::link::win32 {

namespace {
// MAXDWORD in an interval or multiplier selects one of the driver's special modes.
constexpr DWORD kLongest = MAXDWORD - 1;
DWORD plain(std::uint32_t ms) { return std::min<DWORD>(ms, kLongest); }
}  // namespace

COMMTIMEOUTS commTimeoutsFor(const Timeouts& t) {
  COMMTIMEOUTS c{};
  if (t.readTotalConstant == 0 && t.readTotalMultiplier == 0) {
    // MAXDWORD / 0 / 0: the read returns at once with whatever the queue holds.
    c.ReadIntervalTimeout = MAXDWORD;
  } else {
    c.ReadIntervalTimeout = plain(t.readInterval);
    c.ReadTotalTimeoutMultiplier = plain(t.readTotalMultiplier);
    c.ReadTotalTimeoutConstant = plain(t.readTotalConstant);
  }
  c.WriteTotalTimeoutMultiplier = plain(t.writeTotalMultiplier);
  c.WriteTotalTimeoutConstant = plain(t.writeTotalConstant);
  // Two zeros would let a write wait for ever; the shortest limit takes what fits at once.
  if (c.WriteTotalTimeoutMultiplier == 0 && c.WriteTotalTimeoutConstant == 0) c.WriteTotalTimeoutConstant = 1;
  return c;
}

}  // namespace quillet::link::win32
