// The hex view as a user meets it: opened on an image the window holds, compared with a file,
// differences highlighted and stepped through, word view, go to and find on 128 KiB.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/hex_view.h"
#include "files/bin_file.h"
#include "image/image_file.h"

using namespace quillet;
using app::HexCanvas;
using app::HexView;
using image::Side;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return b;
}

template <class W>
W* child(QWidget& w, const char* name) {
  W* c = w.findChild<W*>(QLatin1String(name));
  if (!c) qFatal("no control named %s", name);
  return c;
}

QString labelText(QWidget& w, const char* name) { return child<QLabel>(w, name)->text(); }

// The colour under a byte's cell as drawn on screen (a corner, clear of the digits).
QColor cellColour(HexView& v, std::size_t offset, Side side) {
  HexCanvas* c = v.canvas();
  const QRect r = c->cellRect(offset, side);
  if (r.isEmpty()) return {};
  const QImage shot = c->viewport()->grab().toImage();
  return shot.pixelColor(r.left() + 1, r.top() + 1);
}

}  // namespace

class HexViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void comparesAnImageWithAFile() {
    // The image the window read from a chip, and the file it is checked against: 17 bytes
    // differ from 0x01F0 on.
    const Bytes chip = pattern(1024);
    Bytes file = chip;
    for (std::size_t i = 0x1F0; i < 0x1F0 + 17; ++i) file[i] ^= 0x5A;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("expected.hex"));
    image::writeImageFile(path.toStdString(), file.data(), file.size());

    QPointer<HexView> v = HexView::open(chip, QStringLiteral("Read from chip"));
    QVERIFY(QTest::qWaitForWindowExposed(v));
    QCOMPARE(labelText(*v, "lTitles"), QStringLiteral("Read from chip (1024 bytes)"));
    QVERIFY(!child<QPushButton>(*v, "bNextDiff")->isEnabled());

    v->compareWithFile(path);
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("17 differences"));
    QCOMPARE(labelText(*v, "lTitles"),
             QStringLiteral("A: Read from chip (1024 bytes)    B: expected.hex (1024 bytes)"));
    QCOMPARE(v->windowHandle()->title(), QStringLiteral("Hex View: Read from chip / expected.hex"));

    auto* next = child<QPushButton>(*v, "bNextDiff");
    auto* prev = child<QPushButton>(*v, "bPrevDiff");
    QTest::mouseClick(prev, Qt::LeftButton);
    QCOMPARE(v->statusText(), QStringLiteral("No earlier differences."));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(v->statusText(), QStringLiteral("Difference 1 of 17 at 0x01F0."));
    QCOMPARE(v->canvas()->cursor(), 0x1F0);

    // Differing bytes are highlighted on both sides, the others are not; the row is in view.
    QTRY_COMPARE(cellColour(*v, 0x1F1, Side::A), HexCanvas::differenceColor());
    QCOMPARE(cellColour(*v, 0x1F1, Side::B), HexCanvas::differenceColor());
    QCOMPARE(cellColour(*v, 0x1EF, Side::A), v->canvas()->palette().color(QPalette::Base));
    QCOMPARE(cellColour(*v, 0x1F0, Side::A), v->canvas()->palette().color(QPalette::Highlight));
    QVERIFY(cellColour(*v, 0x1F0, Side::B) == v->canvas()->palette().color(QPalette::Highlight));

    for (int i = 2; i <= 17; ++i) QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(v->statusText(), QStringLiteral("Difference 17 of 17 at 0x0200."));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(v->statusText(), QStringLiteral("No more differences."));
    QTest::mouseClick(prev, Qt::LeftButton);
    QCOMPARE(v->statusText(), QStringLiteral("Difference 16 of 17 at 0x01FF."));

    // Interleaved: each row of A has the same row of B on the line under it.
    HexCanvas* c = v->canvas();
    QCOMPARE(c->lineCount(), 64);
    child<QComboBox>(*v, "cbArrangement")->setCurrentIndex(1);
    Q_EMIT child<QComboBox>(*v, "cbArrangement")->activated(1);
    QCOMPARE(c->lineCount(), 128);
    QTRY_VERIFY(!c->cellRect(0x1FF, Side::B).isEmpty());
    QCOMPARE(c->cellRect(0x1FF, Side::B).top(), c->cellRect(0x1FF, Side::A).bottom() + 1);
    QCOMPARE(c->cellRect(0x1FF, Side::B).left(), c->cellRect(0x1FF, Side::A).left());
    QCOMPARE(cellColour(*v, 0x1FE, Side::B), HexCanvas::differenceColor());

    const QString png = qEnvironmentVariable("QUILLET_HEX_VIEW_PNG");
    if (!png.isEmpty()) {
      v->setArrangement(HexCanvas::Arrangement::SideBySide);
      v->resize(1180, 520);
      v->previousDifference();
      QTest::qWait(50);
      QVERIFY(v->grab().save(png));
    }

    // A broken file is refused and the compare shown stays as it was.
    const QString bad = dir.filePath(QStringLiteral("bad.hex"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(":0100000042BD\n:0100000043BC\n:00000001FF\n");
    f.close();
    try {
      v->compareWithFile(bad);
      QFAIL("compared with a broken file");
    } catch (const files::FileError& e) {
      QCOMPARE(QString::fromStdString(e.what()),
               QStringLiteral("Cannot read file \"%1\". Line 2: address 0x0000 was already given at line 1.").arg(bad));
    }
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("17 differences"));

    QTest::mouseClick(child<QPushButton>(*v, "bEndCompare"), Qt::LeftButton);
    QCOMPARE(labelText(*v, "lDiffCount"), QString());
    QCOMPARE(c->lineCount(), 64);

    v->close();
    QTRY_VERIFY(v.isNull());  // a closed view deletes itself
  }

  void largeImageWordViewGoToAndFind() {
    Bytes big(131072, 0xFF);
    big[0] = 0x12;
    big[1] = 0x34;
    const Bytes mark{0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(mark.begin(), mark.end(), big.begin() + 0x1A2B0);
    QPointer<HexView> v = HexView::open(big, QStringLiteral("24c1024"), /*words=*/true);
    QVERIFY(QTest::qWaitForWindowExposed(v));
    HexCanvas* c = v->canvas();
    QCOMPARE(c->lineCount(), 8192);
    // Only what fits on screen is drawn.
    QTRY_VERIFY(c->lastPaintedLines() > 0);
    QVERIFY(c->lastPaintedLines() <= c->visibleLines() + 1);

    // Word view: the byte that comes first sits left in its word, or right for low byte first.
    QVERIFY(child<QCheckBox>(*v, "cbWords")->isChecked());
    QVERIFY(child<QComboBox>(*v, "cbByteOrder")->isEnabled());
    QVERIFY(c->cellRect(0, Side::A).left() < c->cellRect(1, Side::A).left());
    Q_EMIT child<QComboBox>(*v, "cbByteOrder")->activated(1);
    QCOMPARE(v->model().rowText(0).substr(0, 12), std::string("00000  3412 "));
    QVERIFY(c->cellRect(0, Side::A).left() > c->cellRect(1, Side::A).left());
    QTest::mouseClick(child<QCheckBox>(*v, "cbWords"), Qt::LeftButton);
    QVERIFY(!v->model().wordView());
    QVERIFY(!child<QComboBox>(*v, "cbByteOrder")->isEnabled());

    // Go to the last row: the view scrolls to its end.
    auto* go = child<QLineEdit>(*v, "eGoTo");
    QTest::keyClicks(go, QStringLiteral("1fff0"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(v->statusText(), QStringLiteral("Offset 0x1FFF0."));
    QCOMPARE(c->verticalScrollBar()->value(), c->verticalScrollBar()->maximum());
    QVERIFY(!c->cellRect(0x1FFF0, Side::A).isEmpty());
    QVERIFY(!v->goToOffset(0x20000));
    QCOMPARE(v->statusText(), QStringLiteral("0x20000 is past the end of the image."));

    // Find wraps round from the end and brings the match into view.
    auto* find = child<QLineEdit>(*v, "eFind");
    QTest::keyClicks(find, QStringLiteral("de ad be ef"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(v->statusText(), QStringLiteral("Found at 0x1A2B0."));
    QCOMPARE(c->cursor(), 0x1A2B0);
    QVERIFY(!c->cellRect(0x1A2B0, Side::A).isEmpty());
    QVERIFY(!v->find(QStringLiteral("xyz"), false));
    QCOMPARE(v->statusText(), QStringLiteral("Not found."));
    QVERIFY(!v->find(QStringLiteral("DEA"), true));
    QCOMPARE(v->statusText(), QStringLiteral("Not hex bytes: DEA"));

    // Keys move the cursor; a click picks the byte under it.
    QTest::keyClick(c, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(c->cursor(), 0);
    QTest::keyClick(c, Qt::Key_Down);
    QTest::keyClick(c, Qt::Key_Right);
    QCOMPARE(c->cursor(), 17);
    QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, c->cellRect(5, Side::A).center());
    QCOMPARE(c->cursor(), 5);
    v->close();
  }

  void opensAFileOfAnyFormat() {
    QTemporaryDir dir;
    const Bytes data = pattern(300);
    const QString path = dir.filePath(QStringLiteral("dump.s19"));
    image::writeImageFile(path.toStdString(), data.data(), data.size());
    QPointer<HexView> v = HexView::openFile(path);
    QCOMPARE(v->model().bytes(), data);
    QCOMPARE(labelText(*v, "lTitles"), QStringLiteral("dump.s19 (300 bytes)"));
    v->close();
    QVERIFY_THROWS_EXCEPTION(files::FileError, HexView::openFile(dir.filePath(QStringLiteral("none.hex"))));
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  HexViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hex_view_test.moc"
