// How long a 128 KiB image takes to go through each record format, and how fast the hex view
// opens on it, compares it and scrolls through it, and how long its find takes on a blank
// (all 0xFF) image with a long pasted pattern that is not there. Prints the figures.
//
//   build/bench/image_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "app/hex_view.h"
#include "image/hex_model.h"
#include "image/records.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// Lets the window system show the view until its canvas has drawn once.
void untilPainted(app::HexView* v) {
  for (int i = 0; i < 1000 && v->canvas()->lastPaintedLines() == 0; ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double best(int rounds, F f) {
  double b = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    b = std::min(b, ms(Clock::now() - t0));
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::vector<std::uint8_t> a(131072), b;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  b = a;
  for (std::size_t i = 0; i < b.size(); i += 997) b[i] ^= 0xFF;

  std::string ihex, srec;
  std::printf("128 KiB image, best of %d rounds\n", rounds);
  std::printf("  Intel HEX  write %7.2f ms", best(rounds, [&] { ihex = image::encodeIntelHex(a.data(), a.size()); }));
  std::printf("   read %7.2f ms   (%zu bytes of text)\n",
              best(rounds, [&] { (void)image::parseIntelHex(ihex, 131073); }), ihex.size());
  std::printf("  S-record   write %7.2f ms", best(rounds, [&] { srec = image::encodeSRecord(a.data(), a.size()); }));
  std::printf("   read %7.2f ms   (%zu bytes of text)\n",
              best(rounds, [&] { (void)image::parseSRecord(srec, 131073); }), srec.size());

  // A blank chip and a pasted pattern of 0xFF bytes behind one other byte: every offset
  // matches nearly the whole pattern before it fails.
  const image::HexModel blank(std::vector<std::uint8_t>(131072, 0xFF));
  for (const std::size_t n : {std::size_t{4096}, std::size_t{32768}}) {
    std::vector<std::uint8_t> needle(n, 0xFF);
    needle.front() = 0x00;
    bool found = true;
    const double t = best(rounds, [&] { found = blank.find(needle, 0x100).has_value(); });
    std::printf("  hex find   %zu KiB pattern on a blank image %9.2f ms   (%s)\n", n / 1024, t, found ? "found" : "not found");
  }

  const double open = best(rounds, [&] {
    app::HexView* v = app::HexView::compare(a, QStringLiteral("A"), b, QStringLiteral("B"));
    v->resize(1180, 700);
    untilPainted(v);
    v->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  std::printf("  hex view   open, compare and first paint %7.2f ms\n", open);

  app::HexView* v = app::HexView::compare(a, QStringLiteral("A"), b, QStringLiteral("B"));
  v->resize(1180, 700);
  untilPainted(v);
  QScrollBar* s = v->canvas()->verticalScrollBar();
  int pages = 0;
  const auto t0 = Clock::now();
  for (int at = 0; at <= s->maximum(); at += s->pageStep(), ++pages) {
    s->setValue(at);
    v->canvas()->viewport()->repaint();
  }
  const double all = ms(Clock::now() - t0);
  std::printf("  hex view   %d pages scrolled and painted: %.2f ms, %.3f ms a page, %d lines a page\n", pages, all,
              all / pages, v->canvas()->lastPaintedLines());
  v->close();
  return 0;
}
