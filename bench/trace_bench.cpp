// Feeds trace words into the window at the 4 Mbaud line rate (200,000 words a second) and
// reports words logged per second, words lost or out of order, the longest stall of the
// window's event loop, the memory the log grew by, and how long the log takes to draw after
// a jump to any place of it.
//
//   build-bench/bench/trace_bench [seconds] [words-per-second]

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <random>

#include "app/log_view.h"
#include "app/unit1.h"
#include "emulator/run.h"
#include "bench/trace_feeder.h"

using namespace quillet;
using bench::FedWindow;
using bench::rssKiB;
using bench::SteadyClock;

int main(int argc, char** argv) {
  const auto [seconds, rate] = bench::feedPlan(argc, argv, 10.0);
  QApplication qapp(argc, argv);

  FedWindow fedWindow(rate);
  app::TForm1& window = fedWindow.window;
  fedWindow.connect();

  // The longest gap between two ticks of a 1 ms timer is the longest stall of the loop.
  QElapsedTimer sinceTick;
  qint64 worstGapNs = 0;
  std::uint64_t gapsOver20 = 0;
  std::uint64_t gapsOver50 = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 gap = sinceTick.nsecsElapsed();
    worstGapNs = std::max(worstGapNs, gap);
    gapsOver20 += gap > 20000000;
    gapsOver50 += gap > 50000000;
    sinceTick.restart();
  });

  const long rssBefore = rssKiB();
  fedWindow.startTrace();
  probe.start(1);
  sinceTick.start();
  // exit, not quit: quit would close the window first, and with it the port.
  QTimer::singleShot(static_cast<int>(seconds * 1000), &qapp, [] { QCoreApplication::exit(0); });
  qapp.exec();
  probe.stop();

  const auto [words, due] = fedWindow.stopTrace();
  // Let the last batch reach the log.
  for (int i = 0; i < 50; ++i) qapp.processEvents();
  const long rssAfter = rssKiB();

  // Every line, read back from the store (most of it from the scratch file), against the words fed.
  auto* log = window.findChild<app::LogView*>(QStringLiteral("Memo1"));
  const logstore::LineStore& store = log->store();
  std::uint64_t logged = 0;
  std::uint64_t outOfOrder = 0;
  store.forEach(0, store.size(), [&](std::uint64_t, std::string_view l) {
    if (l.empty()) return;
    const std::uint64_t w = logged++;
    if (l != emulator::traceLine(static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>((w >> 8) & 0xFF))) ++outOfOrder;
  });

  // Jumps to places all over the log, each drawn at once.
  std::mt19937_64 rng(1);
  QPixmap drawn;
  double worstDrawMs = 0;
  double sumDrawMs = 0;
  constexpr int kJumps = 200;
  for (int k = 0; k < kJumps; ++k) {
    const auto t0 = SteadyClock::now();
    log->verticalScrollBar()->setValue(static_cast<int>(rng() % static_cast<std::uint64_t>(log->verticalScrollBar()->maximum() + 1)));
    drawn = log->viewport()->grab();  // draws the lines now, whether or not the screen shows them
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
    worstDrawMs = std::max(worstDrawMs, ms);
    sumDrawMs += ms;
  }

  // What one second of trace costs the window's thread, in one batch (load on the machine aside).
  std::vector<std::uint16_t> second;
  for (std::uint32_t w = 0; w < 200000; ++w) second.push_back(static_cast<std::uint16_t>(w));
  const auto a0 = SteadyClock::now();
  log->appendWords(second);
  log->viewport()->repaint();
  const double secondMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - a0).count();

  std::printf("trace into the window: %.0f s at %.0f words/s\n", seconds, rate);
  std::printf("words on the line  %llu\n", static_cast<unsigned long long>(due));
  std::printf("words read        %llu (left unread at the end: %llu)\n", static_cast<unsigned long long>(words),
              static_cast<unsigned long long>(due - words));
  std::printf("lines logged       %llu (%.0f per second)\n", static_cast<unsigned long long>(logged), logged / seconds);
  std::printf("words lost         %lld\n", static_cast<long long>(words) - static_cast<long long>(logged));
  std::printf("lines out of order %llu\n", static_cast<unsigned long long>(outOfOrder));
  std::printf("longest loop stall %.1f ms (stalls over 20 ms: %llu, over 50 ms: %llu)\n", static_cast<double>(worstGapNs) / 1e6,
              static_cast<unsigned long long>(gapsOver20), static_cast<unsigned long long>(gapsOver50));
  std::printf("RSS growth         %.1f MiB, %.1f bytes per line (RSS %ld -> %ld KiB)\n", (rssAfter - rssBefore) / 1024.0,
              logged ? (rssAfter - rssBefore) * 1024.0 / static_cast<double>(logged) : 0.0, rssBefore, rssAfter);
  std::printf("log store          %.1f MiB in memory, %.1f MiB in the scratch file (%.1f MiB on disk)\n",
              static_cast<double>(store.memoryBytes()) / (1 << 20), static_cast<double>(store.spilledBytes()) / (1 << 20),
              static_cast<double>(store.diskUse()) / (1 << 20));
  std::printf("draw after a jump  worst %.2f ms, mean %.2f ms (%d jumps)\n", worstDrawMs, sumDrawMs / kJumps, kJumps);
  std::printf("200,000 trace words into the view at once: %.1f ms\n", secondMs);
  return 0;
}
