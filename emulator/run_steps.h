// The start and stop steps behind bStartClick.
#pragma once

#include "device/session.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"

namespace quillet::emulator {

// Clears the log, runs the setup exchange in run mode, sends CMD_RUN with the trace level and
// needs SYNC_BYTE back before the trace reader starts.
device::Result<RunOutcome> emulatorStart(device::Session& s, const device::Selection& sel);
// Stops the trace reader before polling the device, at most five tries.
device::Result<RunOutcome> emulatorStop(device::Session& s);
device::Result<RunOutcome> snifferStart(device::Session& s, const device::Selection& sel, SniffCapture& snif);
device::Result<RunOutcome> snifferStop(device::Session& s, SniffCapture& snif);

// Reader threads.
void startTraceReader(device::Session& s, bool trace);
void stopTraceReader(device::Session& s);
void startCaptureReader(device::Session& s, SniffCapture& snif);
void stopCaptureReader(device::Session& s);

}  // namespace quillet::emulator
