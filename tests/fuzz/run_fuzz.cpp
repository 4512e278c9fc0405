// Emulation start, the trace, and stop against any device: the trace thread reads a stream of
// its own, which it uses up before Stop is clicked.
#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

// Each input drives one start and one stop of a Microwire emulation: Choices takes the model, the
// trace choice and a trace stream from the input, and the bench is built from the same input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const int model = choose.pick(10);
  const bool traced = choose.pick(2) == 1;
  const auto [trace, traceSize] = choose.part();
  fuzz::FuzzBench b(data, size);
  // The trace part becomes the reader's own stream, kept apart from the device replies the bench
  // plays.
  b.dev.setReaderInput(trace, traceSize);
  b.sel = {device::kFamilyMicrowire, model, traced};
  emulator::SniffCapture snif;
  b.connected(link::SIGNATURE_2K);
  const auto started = emulator::bStartClick(b.session, b.sel, snif);
  // A refused start is checked against the codes 1 to 5; the comma returns 0 after that check.
  if (!started) return b.checkEnd(started, {1, 2, 3, 4, 5}, "emulator start"), 0;
  if (started->state != device::RunState::Running || b.session.runState() != device::RunState::Running)
    fuzz::broken("started but not running");
  if (b.conn.readerRunning() != traced) fuzz::broken("trace thread does not follow the trace choice");
  // Waiting until the reader has used up its stream means Stop comes only after the whole trace
  // was read.
  if (traced) b.dev.waitReaderDrained();
  // A second click on the same button stops the run the first click started.
  const auto stopped = emulator::bStartClick(b.session, b.sel, snif);
  if (b.conn.readerRunning()) fuzz::broken("trace thread still running after stop");
  if (stopped.ok() && stopped->state != device::RunState::Stopped) fuzz::broken("stop said it is still running");
  if (b.session.runState() != device::RunState::Stopped) fuzz::broken("stopped but still running");
  b.checkEnd(stopped, {10}, "emulator stop");
  return 0;
}
