// The start and stop steps behind bStartClick.
#pragma once

#include "device/session.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"

namespace quillet::emulator {

device::Result<RunOutcome> emulatorStart(device::Session& s, const device::Selection& sel);
device::Result<RunOutcome> emulatorStop(device::Session& s);
device::Result<RunOutcome> snifferStart(device::Session& s, const device::Selection& sel, SniffCapture& snif);
device::Result<RunOutcome> snifferStop(device::Session& s, SniffCapture& snif);

// Reader threads.
void StartDebugThread(device::Session& s, int debugLevel);
void StopDebugThread(device::Session& s);
void StartDebugThread_i2c(device::Session& s, SniffCapture& snif);
void StopDebugThread_i2c(device::Session& s);

}  // namespace quillet::emulator
