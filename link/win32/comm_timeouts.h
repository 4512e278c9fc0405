// The port's read and write timeouts as the Win32 driver takes them.
#pragma once

#include <windows.h>

#include "link/port.h"

namespace quillet::link::win32 {

// COMMTIMEOUTS with the meaning of link::Timeouts kept. The driver reads two zero totals as
// "no time limit" and MAXDWORD intervals as special modes; here a zero total means "return
// at once with what has arrived", and every value stays a plain number of milliseconds.
COMMTIMEOUTS commTimeoutsFor(const Timeouts& t);

}  // namespace quillet::link::win32
