// The Start button: emulation start and stop with the Microwire trace, and the I2C sniffer.
#pragma once

#include <cstdint>
#include <string>

#include "device/session.h"
#include "emulator/sniffer.h"

namespace quillet::emulator {

// How a Start click ended: the run state it left, and what the run brought.
struct RunOutcome {
  device::RunState state = device::RunState::Stopped;
  std::uint64_t traceWords = 0;  // trace words received since the emulation started
  std::int64_t capturedBytes = 0;  // bytes the sniffer captured (end byte included)
};

// The whole click: start or stop (as the session's run state says) for the selected family.
// Returns where the run now stands, or the error logged.
device::Result<RunOutcome> bStartClick(device::Session& s, const device::Selection& sel, SniffCapture& snif);

// "TT:AAAA" for a trace word received as b0, b1.
std::string traceLine(std::uint8_t b0, std::uint8_t b1);

}  // namespace quillet::emulator
