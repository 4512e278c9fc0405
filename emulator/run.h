// The Start button: emulation start and stop with the Microwire trace, and the I2C sniffer.
#pragma once

#include <cstdint>
#include <string>

#include "device/session.h"

namespace quillet::emulator {

// The whole click: DisableAll, then start or stop for the selected family.
void bStartClick(device::Session& s);

// The sniffer's display tick (Timer1, every 500 ms while on); runs on the window's thread.
void Timer1Timer(device::Session& s);

// "TT:AAAA" for a trace word received as b0, b1.
std::string traceLine(std::uint8_t b0, std::uint8_t b1);

}  // namespace quillet::emulator
