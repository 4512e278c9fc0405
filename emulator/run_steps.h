// The start and stop steps behind bStartClick; each returns 0 or the error number.
#pragma once

#include "device/session.h"
#include "emulator/sniffer.h"

namespace quillet::emulator {

int emulatorStart(device::Session& s, const device::Selection& sel);
int emulatorStop(device::Session& s);
int snifferStart(device::Session& s, const device::Selection& sel, SniffCapture& snif);
int snifferStop(device::Session& s, SniffCapture& snif);

// Reader threads.
void StartDebugThread(device::Session& s, int debugLevel);
void StopDebugThread(device::Session& s);
void StartDebugThread_i2c(device::Session& s, SniffCapture& snif);
void StopDebugThread_i2c(device::Session& s);

// The trace thread's body: reads trace words until stopFlag is set, reporting one line each.
void traceBody(link::Connection& c, device::Reporter& report);

}  // namespace quillet::emulator
