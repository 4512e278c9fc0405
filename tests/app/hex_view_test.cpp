// The hex view as a user meets it: opened on an image the window holds, compared with a file,
// differences highlighted and stepped through, word view, go to and find on 128 KiB; bytes
// typed, filled, undone and saved, their checksums, the prompt before unsaved edits close,
// and the view's size on a small screen.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMessageBox>
#include <QScreen>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/hex_canvas.h"
#include "app/hex_view.h"
#include "files/bin_file.h"
#include "image/checksum.h"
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

// The colour under a byte's cell as drawn on screen: its bottom row, below the baseline, where
// no hex digit reaches whatever the font. The top is no place to look: a font with little room
// above its digits (as the fixed font under Wine) draws them from the cell's second row.
QColor cellColour(HexView& v, std::size_t offset, Side side) {
  HexCanvas* c = v.canvas();
  const QRect r = c->cellRect(offset, side);
  if (r.isEmpty()) return {};
  const QImage shot = c->viewport()->grab().toImage();
  return shot.pixelColor(r.left() + 1, r.bottom());
}

QString shownTitle(HexView& v) { return v.windowHandle()->title(); }

// Pictures for a person to look at, when QUILLET_HEX_VIEW_SHOTS names a folder: the view, or
// the whole screen it is on.
void shot(QWidget& w, const char* name, bool wholeScreen = false) {
  const QString dir = qEnvironmentVariable("QUILLET_HEX_VIEW_SHOTS");
  if (dir.isEmpty()) return;
  QTest::qWait(100);
  const QPixmap p = wholeScreen ? w.screen()->grabWindow(0) : w.grab();
  QVERIFY(p.save(QDir(dir).filePath(QLatin1String(name))));
}

Bytes readBack(const QString& path) {
  Bytes b(131072);
  b.resize(image::readImageFile(path.toStdString(), b.data(), b.size()));
  return b;
}

// Answers the next message box with one of its buttons, and notes its text.
void answerNextMessage(QMessageBox::StandardButton button, QString* text = nullptr) {
  // Owned by the application: a poll whose deleteLater never ran before the end still goes.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    if (text) *text = box->text();
    box->button(button)->click();
  });
  poll->start();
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
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("17 bytes differ in 0x0000-0x03FF"));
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
    QString shown;
    answerNextMessage(QMessageBox::Ok, &shown);
    QVERIFY(!v->compareWithFile(bad));
    QCOMPARE(shown, QStringLiteral("Cannot read file \"%1\". Line 2: address 0x0000 was already given at line 1.").arg(bad));
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("17 bytes differ in 0x0000-0x03FF"));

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

  void editsTypedFilledUndoneAndSaved() {
    QTemporaryDir dir;
    const Bytes original = pattern(256);
    QPointer<HexView> v = HexView::open(original, QStringLiteral("Read from chip"));
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v));
    HexCanvas* c = v->canvas();
    c->setFocus();
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: Read from chip"));

    // Two hex digits make a byte and move on; a third starts the next byte's high digit.
    v->goToOffset(0x10);
    QTest::keyClicks(c, QStringLiteral("a5"));
    QCOMPARE(v->model().bytes()[0x10], 0xA5);
    QCOMPARE(c->cursor(), 0x11);
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: Read from chip*"));
    QTest::keyClicks(c, QStringLiteral("3g"));  // "g" is no hex digit: nothing
    QCOMPARE(v->model().bytes()[0x11], 0x30 | (original[0x11] & 0x0F));
    QCOMPARE(c->cursor(), 0x11);
    // Tab: the text column, where characters go in as they are.
    QTest::keyClick(c, Qt::Key_Tab);
    QCOMPARE(c->column(), HexCanvas::Column::Text);
    QTest::keyClicks(c, QStringLiteral("Hi"));
    QCOMPARE(v->model().rowText(1).substr(0, 15), std::string("0010  A5 48 69 "));
    QCOMPARE(c->cursor(), 0x13);
    // The last byte takes a typed digit and the cursor stays on it.
    QTest::keyClick(c, Qt::Key_Tab);
    QTest::keyClick(c, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(c, QStringLiteral("0f"));
    QCOMPARE(v->model().bytes()[0xFF], 0x0F);
    QCOMPARE(c->cursor(), 0xFF);

    // Undo takes back a byte, a half byte, a character at a time; back at the start the
    // marker goes. Redo puts the first byte back.
    for (int i = 0; i < 5; ++i) QTest::keySequence(v, QKeySequence::Undo);
    QCOMPARE(v->model().bytes(), original);
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: Read from chip"));
    QVERIFY(!v->undo());
    QTest::keySequence(v, QKeySequence::Redo);
    QCOMPARE(v->model().bytes()[0x10], 0xA5);
    QCOMPARE(c->cursor(), 0x10);
    QVERIFY(v->isWindowModified());

    // Shift+arrows select 0x20..0x2F; the pattern fills it from its start.
    QVERIFY(!v->fillSelection(QStringLiteral("00")));
    QCOMPARE(v->statusText(), QStringLiteral("Select the bytes to fill first."));
    v->goToOffset(0x20);
    for (int i = 0; i < 15; ++i) QTest::keyClick(c, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(c->selection(), (image::ByteRange{0x20, 16}));
    QVERIFY(!v->fillSelection(QStringLiteral("DEA")));
    QCOMPARE(v->statusText(), QStringLiteral("Not hex bytes: DEA"));
    QTest::keyClicks(child<QLineEdit>(*v, "eFill"), QStringLiteral("DE AD"));
    QTest::keyClick(child<QLineEdit>(*v, "eFill"), Qt::Key_Return);
    QCOMPARE(v->model().rowText(2).substr(0, 54), std::string("0020  DE AD DE AD DE AD DE AD DE AD DE AD DE AD DE AD "));
    QCOMPARE(v->statusText(), QStringLiteral("Filled 0x0020–0x002F."));

    // The status line: the sums of the whole image and of the selection, the full SHA-256 in
    // the tooltip. Eight times DE AD sum to 0x0C58.
    const Bytes& now = v->model().bytes();
    const image::Checksums all = image::checksums(now);
    const Bytes filled(now.begin() + 0x20, now.begin() + 0x30);
    const QString crcAll = QString::fromStdString(image::crc32Text(all.crc32));
    const QString crcSel = QString::fromStdString(image::crc32Text(image::crc32(filled)));
    const QString shaSel = QString::fromStdString(image::sha256Text(image::sha256(filled)));
    QCOMPARE(labelText(*v, "lImageSums"),
             QStringLiteral("Image (256 bytes): CRC-32 %1   SHA-256 %2…   sum-8 0x%3   sum-16 0x%4")
                 .arg(crcAll, QString::fromStdString(image::sha256Text(all.sha256)).left(16))
                 .arg(all.sum8, 2, 16, QLatin1Char('0'))
                 .arg(all.sum16, 4, 16, QLatin1Char('0')));
    QCOMPARE(labelText(*v, "lSelectionSums"),
             QStringLiteral("Selection 0x0020–0x002F (16 bytes): CRC-32 %1   SHA-256 %2…   sum-8 0x58   sum-16 0x0c58")
                 .arg(crcSel, shaSel.left(16)));
    QVERIFY(child<QLabel>(*v, "lSelectionSums")->toolTip().endsWith(shaSel));
    shot(*v, "editor-modified.png");
    QTest::keyClick(c, Qt::Key_Left);  // a plain move ends the selection
    QCOMPARE(labelText(*v, "lSelectionSums"), QStringLiteral("Selection: none (Shift+arrows or drag to select)"));

    // Save As a HEX file: written whole in that format, the marker gone; Ctrl+S then writes
    // the next edit to the same file.
    const QString hex = dir.filePath(QStringLiteral("edited.hex"));
    QVERIFY(v->saveAs(hex));
    QCOMPARE(readBack(hex), v->model().bytes());
    QVERIFY(QFile(hex).open(QIODevice::ReadOnly));
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: edited.hex"));
    QTest::keyClicks(c, QStringLiteral("77"));
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: edited.hex*"));
    QTest::keySequence(v, QKeySequence::Save);
    QCOMPARE(readBack(hex), v->model().bytes());
    QVERIFY(!v->isWindowModified());
    // A file that cannot be written is shown, and the edits stay unsaved.
    QTest::keyClicks(c, QStringLiteral("88"));
    QString shown;
    answerNextMessage(QMessageBox::Ok, &shown);
    QVERIFY(!v->saveAs(dir.filePath(QStringLiteral("no/such/folder/x.bin"))));
    QVERIFY(shown.contains(QStringLiteral("no/such/folder/x.bin")));
    QVERIFY(v->isWindowModified());
    QCOMPARE(v->filePath(), hex);

    // Closing with unsaved edits asks: Cancel keeps the view, Save writes and closes.
    answerNextMessage(QMessageBox::Cancel, &shown);
    QVERIFY(!v->close());
    QCOMPARE(shown, QStringLiteral("Save the changes to edited.hex?"));
    QVERIFY(v->isVisible());
    answerNextMessage(QMessageBox::Save);
    QVERIFY(v->close());
    QTRY_VERIFY(v.isNull());
    const Bytes saved = readBack(hex);
    QCOMPARE(saved[0x10], 0xA5);
    QCOMPARE(saved.size(), std::size_t{256});

    // Discard closes without writing.
    QPointer<HexView> w = HexView::openFile(hex);
    w->canvas()->setFocus();
    w->goToOffset(0x10);  // typing goes where the cursor is; a view opens without one
    QTest::keyClicks(w->canvas(), QStringLiteral("00"));
    QVERIFY(w->isWindowModified());
    answerNextMessage(QMessageBox::Discard);
    QVERIFY(w->close());
    QTRY_VERIFY(w.isNull());
    QCOMPARE(readBack(hex), saved);
  }

  // In compare mode only A is edited and the count of differences follows; a compare view
  // wider than the screen is cut to it, with every control on screen.
  void compareFollowsEditsAndFitsTheScreen() {
    Bytes a = pattern(1024), b = a;
    b[0x40] ^= 0xFF;
    b[0x41] ^= 0xFF;
    QPointer<HexView> v = HexView::compare(a, QStringLiteral("chip"), b, QStringLiteral("file"));
    QVERIFY(QTest::qWaitForWindowExposed(v));
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("2 bytes differ in 0x0000-0x03FF"));
    HexCanvas* c = v->canvas();
    c->setFocus();
    v->goToOffset(0x40);
    QTest::keyClicks(c, QString::number(b[0x40], 16).rightJustified(2, QLatin1Char('0')));
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("1 byte differs in 0x0000-0x03FF"));
    QTest::keyClicks(c, QStringLiteral("00"));  // 0x41 still differs
    QTest::keyClicks(c, QString::number(b[0x42] ^ 1, 16).rightJustified(2, QLatin1Char('0')));
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("2 bytes differ in 0x0000-0x03FF"));
    QCOMPARE(v->model().differences(), (std::vector<std::size_t>{0x41, 0x42}));
    QCOMPARE(v->model().bytes(Side::B), b);
    QCOMPARE(shownTitle(*v), QStringLiteral("Hex View: chip* / file"));
    v->undo();
    QCOMPARE(labelText(*v, "lDiffCount"), QStringLiteral("1 byte differs in 0x0000-0x03FF"));

    // The side-by-side rows want more than the offscreen screen's width.
    const QRect screen = v->screen()->availableGeometry();
    QVERIFY2(c->contentWidth() > screen.width(), qPrintable(QString::number(c->contentWidth())));
    QTRY_VERIFY2(screen.contains(v->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(v->frameGeometry().x())
                                .arg(v->frameGeometry().y())
                                .arg(v->frameGeometry().width())
                                .arg(v->frameGeometry().height())));
    for (QWidget* w : v->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->parentWidget() != v) continue;
      QVERIFY2(QRect(QPoint(0, 0), v->size()).contains(w->geometry()), qPrintable(w->objectName()));
    }
    shot(*v, "compare-screen.png", true);
    answerNextMessage(QMessageBox::Discard);
    v->close();
    QTRY_VERIFY(v.isNull());
  }

  // After Go To the keys go to the bytes: "CAFE" typed next lands at the offset, and the
  // offset box keeps what it had. A wrong offset keeps the box for mending.
  void goToGivesTheKeysBackToTheBytes() {
    QPointer<HexView> v = HexView::open(pattern(256), QStringLiteral("chip"));
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v));
    auto* go = child<QLineEdit>(*v, "eGoTo");
    go->setFocus();
    QTest::keyClicks(go, QStringLiteral("10"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), v->canvas());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("CAFE"));
    QCOMPARE(go->text(), QStringLiteral("10"));
    QCOMPARE(v->model().bytes()[0x10], 0xCA);
    QCOMPARE(v->model().bytes()[0x11], 0xFE);
    QCOMPARE(v->canvas()->cursor(), 0x12);

    // By the button too, and the next digits start a byte afresh.
    go->setFocus();
    go->selectAll();
    QTest::keyClicks(go, QStringLiteral("20"));
    QTest::mouseClick(child<QPushButton>(*v, "bGoTo"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), v->canvas());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    QCOMPARE(v->model().bytes()[0x20], 0xAB);

    go->setFocus();
    go->selectAll();
    QTest::keyClicks(go, QStringLiteral("1x"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(v->statusText(), QStringLiteral("Not a hex offset: 1x"));
    QCOMPARE(QApplication::focusWidget(), go);
    go->setText(QStringLiteral("200"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(v->statusText(), QStringLiteral("0x0200 is past the end of the image."));
    QCOMPARE(QApplication::focusWidget(), go);
    answerNextMessage(QMessageBox::Discard);
    v->close();
    QTRY_VERIFY(v.isNull());
  }

  // Edited bytes carry a mark until they are saved; beside a difference of a compare both
  // show. Undone to what the file holds, a byte loses its mark.
  void editedBytesAreMarkedUntilSaved() {
    QTemporaryDir dir;
    const Bytes original = pattern(256);
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    image::writeImageFile(path.toStdString(), original.data(), original.size());
    Bytes other = original;
    other[0x31] ^= 0xFF;
    other[0x32] ^= 0xFF;
    QPointer<HexView> v = HexView::openFile(path);
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v));
    v->compareWith(other, QStringLiteral("other"));
    HexCanvas* c = v->canvas();
    c->setFocus();
    const QColor base = c->palette().color(QPalette::Base);

    v->goToOffset(0x30);
    QTest::keyClicks(c, QStringLiteral("0102"));  // 0x30 alike before, 0x31 differs still
    v->goToOffset(0x50);  // the cursor away from the bytes looked at
    QTRY_COMPARE(cellColour(*v, 0x30, Side::A), HexCanvas::editedColor());
    QCOMPARE(cellColour(*v, 0x31, Side::A), HexCanvas::editedColor());  // the edit's band
    QCOMPARE(cellColour(*v, 0x31, Side::B), HexCanvas::differenceColor());  // B is never edited
    QCOMPARE(cellColour(*v, 0x32, Side::A), HexCanvas::differenceColor());
    QCOMPARE(cellColour(*v, 0x33, Side::A), base);
    shot(*v, "edited-marks.png");

    QVERIFY(v->undo());  // 0x31 back to what the file holds
    v->goToOffset(0x50);
    QTRY_COMPARE(cellColour(*v, 0x31, Side::A), HexCanvas::differenceColor());
    QCOMPARE(cellColour(*v, 0x30, Side::A), HexCanvas::editedColor());

    QTest::keySequence(v, QKeySequence::Save);
    QVERIFY(!v->isWindowModified());
    QTRY_COMPARE(cellColour(*v, 0x30, Side::A), HexCanvas::differenceColor());  // from B now, no longer edited
    QCOMPARE(cellColour(*v, 0x33, Side::A), base);
    QCOMPARE(readBack(path)[0x30], 0x01);
    v->close();
    QTRY_VERIFY(v.isNull());
  }

  // Ctrl+C copies the selected bytes as hex text; Ctrl+V puts hex text over the bytes from the
  // cursor on as one step. Text that is not hex changes nothing; what would go past the end is
  // left out and said. In a text box both keys keep their usual meaning.
  void copyAndPasteHexText() {
    Bytes image = pattern(256);
    const Bytes dead{0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(dead.begin(), dead.end(), image.begin() + 0x20);
    QPointer<HexView> v = HexView::open(image, QStringLiteral("chip"));
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v));
    HexCanvas* c = v->canvas();
    QClipboard* clip = QGuiApplication::clipboard();
    c->setFocus();

    v->goToOffset(0x20);
    for (int i = 0; i < 3; ++i) QTest::keyClick(c, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keySequence(c, QKeySequence::Copy);
    QCOMPARE(clip->text(), QStringLiteral("DE AD BE EF"));
    QCOMPARE(v->statusText(), QStringLiteral("Copied 4 bytes (0x0020–0x0023)."));
    // A row's 16 bytes to a line; with nothing selected, the cursor's byte.
    c->select({0x0F, 18});
    QTest::keySequence(c, QKeySequence::Copy);
    const QStringList lines = clip->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].split(QLatin1Char(' ')).size(), 16);
    QCOMPARE(lines[1], QString::fromStdString(v->model().byteText(Side::A, 0x1F)) + QStringLiteral(" DE"));
    v->goToOffset(0x21);
    QTest::keySequence(c, QKeySequence::Copy);
    QCOMPARE(clip->text(), QStringLiteral("AD"));

    // Pasted at the cursor: lines, 0x prefixes; one undo takes it back.
    clip->setText(QStringLiteral("0xCA 0xFE\r\n0x12\n"));
    v->goToOffset(0x40);
    QTest::keySequence(c, QKeySequence::Paste);
    QCOMPARE(v->model().rowText(4).substr(0, 15), std::string("0040  CA FE 12 "));
    QCOMPARE(v->statusText(), QStringLiteral("Pasted 3 bytes at 0x0040–0x0042."));
    QCOMPARE(c->cursor(), 0x43);
    QVERIFY(v->isWindowModified());
    QVERIFY(v->undo());
    QCOMPARE(v->model().bytes(), image);
    // Over a selection: from its start.
    c->select({0x60, 8});
    clip->setText(QStringLiteral("0102"));
    QTest::keySequence(c, QKeySequence::Paste);
    QCOMPARE(v->model().bytes()[0x60], 0x01);
    QCOMPARE(v->model().bytes()[0x61], 0x02);
    QCOMPARE(v->model().bytes()[0x62], image[0x62]);
    QVERIFY(v->undo());

    // Not hex: refused, nothing changed.
    for (const QString& text : {QStringLiteral("hello there"), QStringLiteral("DE AD\nBEE"), QString()}) {
      clip->setText(text);
      QTest::keySequence(c, QKeySequence::Paste);
      QCOMPARE(v->model().bytes(), image);
      QVERIFY(!v->model().canUndo());
    }
    QCOMPARE(v->statusText(), QStringLiteral("The clipboard holds no hex bytes."));
    clip->setText(QStringLiteral("DE AD\nBEE"));
    QVERIFY(!v->pasteBytes());
    QCOMPARE(v->statusText(), QStringLiteral("Not hex bytes on the clipboard: DE AD BEE"));

    // Past the end: the image keeps its 256 bytes and the status says what was left out.
    clip->setText(QStringLiteral("01 02 03 04"));
    v->goToOffset(0xFE);
    QTest::keySequence(c, QKeySequence::Paste);
    QCOMPARE(v->model().bytes().size(), std::size_t{256});
    QCOMPARE(v->model().bytes()[0xFE], 0x01);
    QCOMPARE(v->model().bytes()[0xFF], 0x02);
    QCOMPARE(v->statusText(),
             QStringLiteral("Pasted 2 bytes at 0x00FE–0x00FF. 2 more bytes lay past the end of the image and were left out."));
    QVERIFY(v->undo());

    // In the find box the keys copy and paste its text, not bytes.
    auto* find = child<QLineEdit>(*v, "eFind");
    find->setFocus();
    QTest::keyClicks(find, QStringLiteral("beef"));
    find->selectAll();
    QTest::keySequence(find, QKeySequence::Copy);
    QCOMPARE(clip->text(), QStringLiteral("beef"));
    QTest::keyClick(find, Qt::Key_End);
    QTest::keySequence(find, QKeySequence::Paste);
    QCOMPARE(find->text(), QStringLiteral("beefbeef"));
    QCOMPARE(v->model().bytes(), image);
    v->close();
    QTRY_VERIFY(v.isNull());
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
    // A file that is not there: its error in a message box, and no view.
    const QString none = dir.filePath(QStringLiteral("none.hex"));
    QString shown;
    answerNextMessage(QMessageBox::Ok, &shown);
    QVERIFY(!HexView::openFile(none));
    // The system's own words follow the path ("No such file or directory.", "File not found.").
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(none)), qPrintable(shown));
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
