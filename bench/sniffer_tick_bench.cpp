// Times the sniffer's display tick (emulator::showCapture, Timer1Timer's work) in the window while a capture grows to the
// full 131075 bytes, as a device streaming I2C text at 4 Mbaud would fill it.
//
//   build-bench/bench/sniffer_tick_bench [bytes-per-tick]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "emulator/run.h"
#include "link/clock.h"

using namespace quillet;
using SteadyClock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // 4 Mbaud carries 400,000 bytes a second: 200,000 between two ticks of 500 ms. A capture that
  // fast fills the buffer within one tick, so smaller steps make the slower, more telling case.
  const int perTick = argc > 1 ? std::atoi(argv[1]) : 2000;
  QApplication qapp(argc, argv);
  link::PortOpener none = [](const std::string&) -> std::unique_ptr<link::Port> { return nullptr; };
  app::TForm1 window(none, link::SystemClock::instance(), [] { return std::vector<std::string>{}; });
  window.show();
  qapp.processEvents();

  device::Session& session = window.session();
  emulator::SniffCapture capture;
  emulator::SniffCapture& c = capture;
  c.snifLen = 0;
  c.snifShownLen = 1000;
  c.snifShownWhole = false;
  session.setMaxValue(38);

  const std::string line = "S A0 W 00 10 P\r\nS A1 R 3C 5A? N P\r\n";
  const std::int32_t full = static_cast<std::int32_t>(emulator::kSnifBufSize - 1);
  std::vector<double> ms;
  std::size_t k = 0;
  while (c.snifLen.load() < full) {
    const std::int32_t len = c.snifLen.load();
    const std::int32_t next = std::min(full, len + perTick);
    for (std::int32_t i = len + 1; i <= next; ++i) c.snifBuf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(line[k++ % line.size()]);
    c.snifLen = next;
    const auto t0 = SteadyClock::now();
    emulator::showCapture(session, capture);
    qapp.processEvents();  // the repaint belongs to the tick's cost
    ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
  }
  double worst = 0, lastTen = 0;
  for (double v : ms) worst = std::max(worst, v);
  const std::size_t n = std::min<std::size_t>(10, ms.size());
  for (std::size_t i = ms.size() - n; i < ms.size(); ++i) lastTen += ms[i];
  std::printf("sniffer display tick: %zu ticks of %d new bytes up to %d bytes\n", ms.size(), perTick, full);
  std::printf("first tick         %.3f ms\n", ms.front());
  std::printf("last tick          %.3f ms\n", ms.back());
  std::printf("mean of last ten   %.3f ms\n", lastTen / static_cast<double>(n));
  std::printf("worst tick         %.3f ms\n", worst);
  std::printf("log lines          %lld\n", static_cast<long long>(window.logLines().size()));
  return 0;
}
