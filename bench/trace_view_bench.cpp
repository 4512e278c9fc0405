// The trace view under a full line: trace words at the 4 Mbaud rate (200,000 words a second)
// into the window with Tools > Trace View open on its access map, then on its plot, then on
// its table following the run. Reports the words the view took in against those on the line
// (lost: goal 0), the window's event-loop delay (p99 goal under 50 ms) and the memory grown
// per million words.
//
//   QT_QPA_PLATFORM=offscreen build-rel/bench/trace_view_bench [seconds] [words-per-second]

#include <QAction>
#include <QPixmap>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/trace_record.h"
#include "app/trace_table.h"
#include "app/trace_view.h"
#include "app/unit1.h"
#include "bench/trace_feeder.h"

using namespace quillet;
using bench::FedWindow;
using bench::rssKiB;

int main(int argc, char** argv) {
  const auto [seconds, rate] = bench::feedPlan(argc, argv, 180.0);
  QApplication qapp(argc, argv);

  FedWindow fedWindow(rate);
  app::TForm1& window = fedWindow.window;
  for (QAction* a : window.menuBar()->findChildren<QAction*>())
    if (a->text() == QStringLiteral("&Trace View...")) a->trigger();
  app::TraceView* view = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* v = qobject_cast<app::TraceView*>(w)) view = v;
  if (!view) return 1;
  fedWindow.connect();
  // The run as a Start with "Debug ON" begins it, on the largest model.
  window.traceRecord().start(*trace::Geometry::ofName("93c86 8bit"), true, std::vector<std::uint8_t>(2048, 0xFF));

  // The gap between two ticks of a 1 ms timer is the loop's delay at that moment.
  QElapsedTimer sinceTick;
  std::vector<qint64> gaps;
  gaps.reserve(static_cast<std::size_t>(seconds * 1100));
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    gaps.push_back(sinceTick.nsecsElapsed());
    sinceTick.restart();
  });
  // A third of the time on each of the view's faces.
  QTimer faces;
  int face = 0;
  QObject::connect(&faces, &QTimer::timeout, [&] { view->tabs()->setCurrentIndex(++face % 2); });

  const long rssBefore = rssKiB();
  fedWindow.startTrace();
  probe.start(1);
  faces.start(static_cast<int>(seconds * 1000 / 3));
  sinceTick.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), &qapp, [] { QCoreApplication::exit(0); });
  qapp.exec();
  probe.stop();

  const auto [words, due] = fedWindow.stopTrace();
  for (int i = 0; i < 50; ++i) qapp.processEvents();
  view->refreshNow();
  const long rssAfter = rssKiB();
  const std::uint64_t decoded = window.traceRecord().words();
  // QUILLET_SHOTS=folder: the view's faces as pictures, after the run.
  if (const char* shots = std::getenv("QUILLET_SHOTS")) {
    for (int i = 0; i < 2; ++i) {
      view->tabs()->setCurrentIndex(i);
      qapp.processEvents();
      view->grab().save(QString::fromLocal8Bit(shots) + (i == 0 ? "/trace-view-map.png" : "/trace-view-plot.png"));
    }
  }

  std::sort(gaps.begin(), gaps.end());
  const auto pct = [&](double p) {
    return gaps.empty() ? 0.0 : static_cast<double>(gaps[static_cast<std::size_t>(p * static_cast<double>(gaps.size() - 1))]) / 1e6;
  };
  std::printf("trace view under the line: %.0f s at %.0f words/s, 93c86 8bit\n", seconds, rate);
  std::printf("words on the line   %llu\n", static_cast<unsigned long long>(due));
  std::printf("words read          %llu (%.0f per second)\n", static_cast<unsigned long long>(words), words / seconds);
  std::printf("words in the view   %llu (%.0f per second)\n", static_cast<unsigned long long>(decoded), decoded / seconds);
  std::printf("words lost          %lld\n", static_cast<long long>(words) - static_cast<long long>(decoded));
  std::printf("loop delay          p50 %.1f ms, p99 %.1f ms, p99.9 %.1f ms, worst %.1f ms (%zu ticks)\n", pct(0.5), pct(0.99),
              pct(0.999), pct(1.0), gaps.size());
  std::printf("table rows          %d (note: %s)\n", view->model()->rowCount(), qPrintable(view->tableNote()));
  std::printf("RSS growth          %.1f MiB, %.2f MiB per million words (RSS %ld -> %ld KiB)\n", (rssAfter - rssBefore) / 1024.0,
              decoded ? (rssAfter - rssBefore) / 1024.0 / (static_cast<double>(decoded) / 1e6) : 0.0, rssBefore, rssAfter);
  return 0;
}
