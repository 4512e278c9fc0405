// Sniffer start, the capture with its display ticks, and stop against any device: the capture
// thread reads a stream of its own, which it uses up before Stop is clicked.
#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const int model = choose.pick(11);
  const int ticks = choose.pick(4);
  const auto [capture, captureSize] = choose.part();
  fuzz::FuzzBench b(data, size);
  b.dev.setReaderInput(capture, captureSize);
  b.sel = {device::kFamilyI2C, model, 0};
  auto snif = std::make_unique<emulator::SniffCapture>();
  b.connected(link::SIGNATURE_2K);
  const auto started = emulator::bStartClick(b.session, b.sel, *snif);
  if (!started) return b.checkEnd(started, {1, 2, 3, 4, 5}, "sniffer start"), 0;
  if (started->state != device::RunState::Running) fuzz::broken("sniffer started but not running");
  if (!b.conn.readerRunning()) fuzz::broken("sniffer started without its capture thread");
  b.dev.waitReaderDrained();
  for (int i = 0; i < ticks; ++i) emulator::showCapture(b.session, *snif);
  const auto stopped = emulator::bStartClick(b.session, b.sel, *snif);
  if (b.conn.readerRunning()) fuzz::broken("capture thread still running after stop");
  if (b.session.runState() != device::RunState::Stopped) fuzz::broken("sniffer stopped but still running");
  // What the capture says it holds is what the buffer can hold, end byte included.
  if (stopped.ok() && (stopped->capturedBytes < 0 || stopped->capturedBytes > std::int64_t(emulator::kSnifBufSize)))
    fuzz::broken("sniffer stop counted more bytes than it can hold");
  b.checkEnd(stopped, {10, 11}, "sniffer stop");
  return 0;
}
