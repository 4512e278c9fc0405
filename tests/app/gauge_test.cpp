// The gauge widget: the numbers it keeps, the bar it draws, and that it repaints only when
// the percentage changes.
#include <QImage>
#include <QtTest>

#include "app/tgauge.h"
#include "tests/app/window_fixture.h"

using quillet::app::TGauge;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  // The paints counted so far; the test takes a baseline once the widget is shown.
  int paints = 0;
  // Returns false so each paint still reaches the gauge.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Width of the black bar on the top inner row (above the text).
int barWidth(TGauge& g) {
  // Row 2 lies inside the one-pixel border and above the text; x runs from 1 to width - 2 so that
  // the border columns are skipped.
  const QImage image = g.grab().toImage();
  int width = 0;
  for (int x = 1; x < image.width() - 1; ++x)
    if (image.pixelColor(x, 2) == QColor(Qt::black)) ++width;
  return width;
}

}  // namespace

class Gauge : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void numbers_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("storedProgress");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << 100 << 50 << 50 << 50;
    // Progress is clamped to 0..max and the percentage truncated: 2 * 100 / 3 = 66, and 131071 *
    // 100 / 131072 gives 99.
    QTest::newRow("truncated") << 3 << 2 << 2 << 66;
    QTest::newRow("above the maximum") << 60 << 70 << 60 << 100;
    QTest::newRow("below zero") << 38 << -12 << 0 << 0;
    QTest::newRow("maximum 0") << 0 << 5 << 0 << 0;
    QTest::newRow("bytes of the largest chip") << 131072 << 131071 << 131071 << 99;
  }
  void numbers() {
    QFETCH(int, max);
    QFETCH(int, progress);
    TGauge g;
    g.setMaxValue(max);
    g.setProgress(progress);
    QTEST(g.progress(), "storedProgress");
    QTEST(g.percent(), "percent");
  }

  // Lowering the maximum below the stored progress clamps the progress to it.
  void loweringTheMaximumLowersProgress() {
    TGauge g;
    g.setProgress(40);
    g.setMaxValue(10);
    QCOMPARE(g.progress(), 10);
    QCOMPARE(g.percent(), 100);
  }

  void drawsTheBarOverItsPercentOfTheInnerWidth() {
    TGauge g;
    g.resize(364, 25);
    const int inner = 362;  // inside the one-pixel border
    // Progress n is expected as n percent here, so the gauge's default maximum acts as 100; 33
    // gives 362 * 33 / 100 = 119 black pixels.
    for (int n : {0, 1, 33, 50, 99, 100}) {
      g.setProgress(n);
      QCOMPARE(barWidth(g), inner * n / 100);
    }
    const QImage image = g.grab().toImage();
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));  // the border
    QCOMPARE(image.pixelColor(363, 24), QColor(Qt::black));
  }

  void repaintsOnlyWhenThePercentChanges() {
    TGauge g;
    g.resize(364, 25);
    g.setMaxValue(1000);
    PaintCounter counter;
    g.installEventFilter(&counter);
    g.show();
    // The widget is exposed and its events drained first, so that the startup paints fall into the
    // baseline.
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCoreApplication::processEvents();
    const int atStart = counter.paints;

    // With a maximum of 1000, progress 1-9 stays at 0%, and 9 over a maximum of 999 is still 900 /
    // 999 = 0.
    for (int p = 1; p < 10; ++p) g.setProgress(p);  // still 0%
    g.setMaxValue(999);                              // still 0%
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, atStart);

    g.setProgress(10);  // 1%
    // The repaint is queued, so the test waits for it; 10 * 100 / 1000 gives 1%, and 19 gives 1900
    // / 1000 = 1 again.
    QTRY_COMPARE(counter.paints, atStart + 1);
    g.setProgress(19);  // still 1%
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, atStart + 1);
  }
};

QUILLET_WINDOW_TEST_MAIN(Gauge)
#include "gauge_test.moc"
