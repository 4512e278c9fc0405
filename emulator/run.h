// The Start button: emulation start and stop with the Microwire trace, and the I2C sniffer.
#pragma once

#include <cstdint>
#include <string>

#include "device/session.h"
#include "emulator/sniffer.h"

namespace quillet::emulator {

// The whole click: DisableAll, then start or stop (as the session's run state says) for the
// selected family. Returns 0, or the error number logged.
int bStartClick(device::Session& s, const device::Selection& sel, SniffCapture& snif);

// The sniffer's display tick (Timer1, every 500 ms while on).
void Timer1Timer(device::Session& s, SniffCapture& snif);

// "TT:AAAA" for a trace word received as b0, b1.
std::string traceLine(std::uint8_t b0, std::uint8_t b1);

}  // namespace quillet::emulator
