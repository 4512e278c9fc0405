// The start and stop steps behind bStartClick; each returns 0 or the error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/session.h"

namespace quillet::emulator {

int emulatorStart(device::Session& s);
int emulatorStop(device::Session& s);
int snifferStart(device::Session& s);
int snifferStop(device::Session& s);

// Reader threads.
void StartDebugThread(device::Session& s);
void StopDebugThread(device::Session& s);
void StartDebugThread_i2c(device::Session& s);
void StopDebugThread_i2c(device::Session& s);

// The trace thread's body: reads trace words until stopFlag is set, logging one line each.
void traceBody(link::Connection& c, device::Panel& panel);

// Captured sniffer bytes as log text: printable text as it is, CR, LF and CR LF as one line
// end, tab kept, every other byte as \xHH. crPending carries a CR across chunk boundaries.
std::string sniffText(const std::uint8_t* bytes, std::size_t n, bool& crPending);

}  // namespace quillet::emulator
