// Operations clicked in the window against the in-process simulated device in real time:
// the log and the controls they leave, trace lines from the reader thread, a file error,
// a port change during a connection, closing the window under a waiting operation, and the
// hex view's edits written back to the chip or the emulator.
#include <algorithm>
#include <thread>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QWindow>

#include "app/hex_view.h"
#include "app/tgauge.h"
#include "link/port_list.h"
#include "logstore/line_store.h"
#include "link/protocol.h"
#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string kSimPath = simulatedPortName();

const QStringList kConnected = {"Connecting...", "Connected.", "", "SW Version: eee 2.0",
                                "Device Serial Number: 305419896", "", ""};

bool containsInOrder(const QStringList& log, const QStringList& wanted) {
  qsizetype at = 0;
  for (const QString& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

}  // namespace

class Operations : public QObject, public SimulatedWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() { prepare(); }
  void cleanup() { close(); }

  void connectAndDisconnect() {
    openWindow();
    click("bInfo");
    QCOMPARE(form->logLines(), kConnected);
    QCOMPARE(enabledControls(*form), QStringList({"bUpload", "bDisconnect"}));
    QVERIFY(form->connection().isOpen());
    QCOMPARE(child<app::TGauge>(*form, "Gauge1")->progress(), 60);
    // Connect saved the choices first.
    QVERIFY(box->settingsText().contains("Com port=\"" + QByteArray::fromStdString(kSimPath) + "\"\n"));

    click("bDisconnect");
    QCOMPARE(form->logLines(), kConnected + QStringList({"Disconnected.", ""}));
    QCOMPARE(enabledControls(*form), QStringList({"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"}));
    QVERIFY(!form->connection().isOpen());
  }

  void uploadThenRunWithTrace() {
    openWindow();
    click("bInfo");
    QByteArray image(2048, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    const QString file = writeFile("image.bin", image);

    chooseInNextDialog(file);
    click("bUpload");
    QCOMPARE(form->logLines().mid(kConnected.size()), QStringList({"Upload BIN file to emulator...", "Uploaded.", ""}));
    QCOMPARE(enabledControls(*form), QStringList({"bUpload", "bStart", "rgDebug", "bDownload", "bDisconnect"}));
    const auto memory = dev->with([](sim::Firmware& f) { return f.emulatorMemory(); });
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(memory.data()), 2048), image);

    child<QRadioButton>(*form, "rgDebugOn")->click();
    click("bStart");
    QCOMPARE(child<QPushButton>(*form, "bStart")->text(), QStringLiteral("Stop Emulator"));
    QCOMPARE(enabledControls(*form), QStringList({"bStart"}));
    QVERIFY(form->logLines().contains("Emulator Started."));
    // The trace thread's lines, one per access of the emulated target.
    const QStringList trace = {"02:0000", "02:0001", "01:0010", "01:0011", "02:0010", "03:03FF"};
    QTRY_VERIFY2(containsInOrder(form->logLines(), trace), qPrintable(form->logLines().join('|')));

    click("bStart");
    QCOMPARE(form->logLines().mid(form->logLines().size() - 3), QStringList({"Stopping Emulator...", "Emulator Stopped.", ""}));
    QCOMPARE(child<QPushButton>(*form, "bStart")->text(), QStringLiteral("Start Emulator"));
    QCOMPARE(enabledControls(*form), QStringList({"bUpload", "bStart", "rgDebug", "bDownload", "bDisconnect"}));
  }

  // A cancelled dialog leaves only the operation's first line (upload, download) or nothing
  // (read, write), sends nothing and changes no control.
  void cancelledDialogsChangeNothing() {
    openWindow();
    click("bInfo");
    const std::size_t wire = dev->hostBytes().size();
    const QStringList spy = enabledControls(*form);
    onNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    click("bUpload");
    QCOMPARE(form->logLines().mid(kConnected.size()), QStringList({"Upload BIN file to emulator..."}));
    QCOMPARE(enabledControls(*form), spy);
    QCOMPARE(child<app::TGauge>(*form, "Gauge1")->progress(), 0);

    click("bDisconnect");
    click("bInfoProg");
    const QStringList programmer = enabledControls(*form);
    const QStringList log = form->logLines();
    for (const char* button : {"bReadEE", "bWriteEE"}) {
      onNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
      click(button);
      QCOMPARE(form->logLines(), log);
      QCOMPARE(enabledControls(*form), programmer);
    }
    // Only the two identifications went out.
    QCOMPARE(dev->hostBytes().size(), 2 * wire);
  }

  // A path typed into the name box opens its completion popup, which Return can leave open as
  // it accepts the dialog. No popup may outlive the dialog: it would swallow the next click.
  void noPopupOutlivesTheFileDialog() {
    openWindow();
    click("bInfo");
    const QString file = writeFile("typed.bin", QByteArray(64, 'x'));
    onNextModal([file](QWidget* modal) {
      modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
      auto* popup = new QMenu(modal);
      popup->addAction(QStringLiteral("typed.bin"));
      popup->popup(QPoint(0, 0));
      QVERIFY(QApplication::activePopupWidget());
      static_cast<QDialog*>(modal)->accept();
    });
    click("bUpload");
    QCOMPARE(form->logLines().mid(kConnected.size()), QStringList({"Upload BIN file to emulator...", "Uploaded.", ""}));
    QVERIFY(!QApplication::activePopupWidget());
  }

  void fileErrorShowsItsTextAndLeavesBusy() {
    openWindow();
    click("bInfo");
    const QString file = writeFile("gone.bin", QByteArray(16, 'x'));
    // The file disappears between the dialog and the read.
    chooseInNextDialog(file, [file] { QFile::remove(file); });
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    onNextModal([&](QWidget* modal) {
      auto* mb = qobject_cast<QMessageBox*>(modal);
      QVERIFY(mb);
      shown = mb->text();
      icon = mb->icon();
      mb->accept();
    });
    click("bUpload");
    QVERIFY(!shown.isEmpty());
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(form->logLines().last(), QStringLiteral("Upload BIN file to emulator..."));
    QCOMPARE(enabledControls(*form), QStringList());
    QVERIFY(form->connection().isOpen());
  }

  // A port that comes leaves the connection as it is (one that goes: port_gone_test).
  void portChangeLeavesTheConnectionOpen() {
    openWindow();
    click("bInfo");
    ports = {"/dev/ttyUSB0", kSimPath};
    form->portsChangedNotice();
    QCOMPARE(child<QComboBox>(*form, "SviCOMovi")->currentText(), QString::fromStdString(link::portLabel(kSimPath)));
    QVERIFY(form->connection().isOpen());
    QCOMPARE(enabledControls(*form), QStringList({"bUpload", "bDisconnect"}));
    QCOMPARE(form->logLines(), kConnected);
  }

  // The device never answers CMD_VERSION: the read would wait 5000 ms.
  void closingUnderAWaitingOperationReturnsPromptly() {
    openWindow({}, 1);
    dev->firmware().addFault({link::CMD_VERSION, 1, sim::ReplyFault::Silent, 2, 1});
    const std::vector<std::uint8_t> versionFrame = {0x01, link::CMD_VERSION, link::CMD_VERSION};
    qint64 closeMs = -1;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
      const auto wire = dev->hostBytes();
      if (std::search(wire.begin(), wire.end(), versionFrame.begin(), versionFrame.end()) == wire.end()) return;
      watch.stop();
      QVERIFY(form->operationRunning());
      QElapsedTimer closing;
      closing.start();
      form->close();
      closeMs = closing.elapsed();
    });
    watch.start();
    click("bInfo");
    QVERIFY(closeMs >= 0);
    QVERIFY2(closeMs < 2500, qPrintable(QString::number(closeMs)));
    QVERIFY(!form->operationRunning());
    QVERIFY(!form->connection().isOpen());
    QVERIFY(!form->isVisible());
    QVERIFY(box->settingsText().contains("Com port=\"" + QByteArray::fromStdString(kSimPath) + "\"\n"));
  }

  void traceLinesArriveWholeAndInOrder() {
    form = makeWindow(*box, &ports);
    form->report().logLine("before");
    constexpr int kLines = 20000;
    const auto word = [](int i) { return static_cast<std::uint16_t>(0xC000 + i); };
    const auto lineText = [&](int i) { return std::string(logstore::traceText(word(i))); };
    // Batches of 1 to 3 words, posted while the window's thread does not turn its loop: the
    // reader never waits for the window.
    std::thread reader([&] {
      for (int i = 0; i < kLines / 2;) {
        std::vector<std::uint16_t> batch;
        for (int k = 0; k < 1 + i % 3 && i < kLines / 2; ++k) batch.push_back(word(i++));
        form->report().traceWords(std::move(batch));
      }
    });
    reader.join();
    // The rest while it does.
    std::thread more([&] {
      for (int i = kLines / 2; i < kLines; ++i) form->report().traceWords({word(i)});
    });
    QTRY_COMPARE_WITH_TIMEOUT(form->logLines().size(), kLines + 1, 20000);
    more.join();
    const QStringList log = form->logLines();
    QCOMPARE(log.first(), QStringLiteral("before"));
    for (int i = 0; i < kLines; ++i) QCOMPARE(log[i + 1], QString::fromStdString(lineText(i)));
  }

  // Tools: the chip verified against the file it was written from, then found different once
  // the device changed a byte; the hex view opens on the image just read and compares with
  // the file.
  void verifyChipAndHexViewOfTheLastImage() {
    openWindow();
    click("bInfoProg");  // Microwire, 93c46 8bit: 128 bytes
    QByteArray image(128, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 3 + 1);
    const QString file = writeFile("chip.bin", image);
    chooseInNextDialog(file);
    click("bWriteEE");
    QCOMPARE(form->logLines().last(2), QStringList({"Writed.", ""}));

    QAction* verify = action("&Verify Chip Against File...");
    QVERIFY(verify->isEnabled());
    QVERIFY(!action("&Compare Emulator With File...")->isEnabled());
    chooseInNextDialog(file);
    verify->trigger();
    QCOMPARE(form->logLines().last(3), QStringList({"Verifying file:" + file, "Verified (0x0000-0x007F).", ""}));

    dev->with([](sim::Firmware& f) { return f.chip(0x00, 7, 8)[0x10] ^= 0x80; });
    chooseInNextDialog(file);
    verify->trigger();
    const QString differs = QStringLiteral("Differs: 1 byte in 0x0000-0x007F, first at 0x0010 (file 31, chip B1)");
    QCOMPARE(form->logLines().last(3), QStringList({"Verifying file:" + file, differs, ""}));
    QCOMPARE(enabledControls(*form), QStringList({"bReadEE", "bWriteEE", "bDisconnect_prog"}));

    QAction* last = action("Hex View of &Last Image");
    QVERIFY(last->isEnabled());
    last->trigger();
    auto* view = form->findChild<app::HexView*>();
    QVERIFY(view);
    QCOMPARE(view->model().bytes().size(), std::size_t{128});
    view->compareWithFile(file);
    QCOMPARE(view->model().differenceCount(), std::size_t{1});
    QCOMPARE(view->model().differences().front(), std::size_t{0x10});

    // A file longer than the chip never verifies, as the hex view's compare of the same pair
    // shows: the chip's bytes exactly, then 128 more.
    QByteArray asChip = image;
    asChip[0x10] = static_cast<char>(asChip[0x10] ^ 0x80);
    const QString longer = writeFile("longer.bin", asChip + QByteArray(128, '\x55'));
    chooseInNextDialog(longer);
    verify->trigger();
    QCOMPARE(form->logLines().last(3),
             QStringList({"Verifying file:" + longer, "Differs: the file has 256 bytes, the chip 128.", ""}));
    view->compareWithFile(longer);
    QCOMPARE(view->model().differenceCount(), std::size_t{128});
    view->close();
  }

  // Compare Emulator With File and the hex view of the image it kept, compared with the same
  // file, judge the same bytes: the same count over the same range, the file's length (an
  // upload writes only that much), with a difference in length told apart in the view.
  void emulatorCompareAndHexViewAgree_data() {
    QTest::addColumn<int>("fileLength");
    QTest::addColumn<QList<int>>("changed");  // offsets the file differs at from the memory
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("counted");
    QTest::newRow("shorter file, two bytes differ")
        << 128 << QList<int>{0x10, 0x7F} << "Differs: 2 bytes in 0x0000-0x007F, first at 0x0010 (file 4F, emulator B0)"
        << "2 bytes differ in 0x0000-0x007F; the images have 2048 and 128 bytes";
    QTest::newRow("shorter file, alike") << 128 << QList<int>{} << "Verified (0x0000-0x007F)."
                                         << "No differences in 0x0000-0x007F; the images have 2048 and 128 bytes";
    QTest::newRow("whole memory, one byte differs")
        << 2048 << QList<int>{0x7FF} << "Differs: 1 byte in 0x0000-0x07FF, first at 0x07FF (file 0A, emulator F5)"
        << "1 byte differs in 0x0000-0x07FF";
  }

  void emulatorCompareAndHexViewAgree() {
    QFETCH(int, fileLength);
    QFETCH(QList<int>, changed);
    QFETCH(QString, logged);
    QFETCH(QString, counted);
    openWindow();
    click("bInfo");
    QByteArray memory(2048, '\0');
    for (int i = 0; i < memory.size(); ++i) memory[i] = static_cast<char>(i * 11);
    chooseInNextDialog(writeFile("memory.bin", memory));
    click("bUpload");

    QByteArray image = memory.left(fileLength);
    for (int at : changed) image[at] = static_cast<char>(~image[at]);
    const QString file = writeFile("compare.bin", image);
    chooseInNextDialog(file);
    action("&Compare Emulator With File...")->trigger();
    QCOMPARE(form->logLines().last(3), QStringList({"Verifying file:" + file, logged, ""}));

    action("Hex View of &Last Image")->trigger();
    auto* view = form->findChild<app::HexView*>();
    QVERIFY(view);
    QCOMPARE(view->model().bytes().size(), std::size_t{2048});
    QVERIFY(view->compareWithFile(file));
    QCOMPARE(child<QLabel>(*view, "lDiffCount")->text(), counted);
    std::vector<std::size_t> offsets(changed.begin(), changed.end());
    QCOMPARE(view->model().differences(), offsets);

    // Both say the same count and range.
    const QRegularExpression inLog(QStringLiteral("^(?:Differs: (\\d+) bytes? in |Verified \\()(0x[0-9A-F]+-0x[0-9A-F]+)"));
    const QRegularExpression inView(QStringLiteral("^(?:(\\d+) bytes? differs? in |No differences in )(0x[0-9A-F]+-0x[0-9A-F]+)"));
    const auto l = inLog.match(logged), c = inView.match(counted);
    QVERIFY(l.hasMatch() && c.hasMatch());
    QCOMPARE(c.captured(1).toInt(), l.captured(1).toInt());
    QCOMPARE(c.captured(2), l.captured(2));
    view->close();
  }

  // Erase asks first: No leaves the chip alone; Yes erases it and reads it back. Blank Check
  // then finds it blank, or names the byte that is not.
  void eraseChipAndBlankCheck() {
    openWindow();
    QAction* erase = action("&Erase Chip...");
    QAction* blank = action("&Blank Check");
    QVERIFY(!erase->isEnabled());
    QVERIFY(!blank->isEnabled());
    click("bInfoProg");  // Microwire, 93c46 8bit: 128 bytes
    QVERIFY(erase->isEnabled());
    QVERIFY(blank->isEnabled());
    const auto chip = [this] { return dev->with([](sim::Firmware& f) { return f.chip(0x00, 7, 8); }); };
    dev->with([](sim::Firmware& f) {
      auto& c = f.chip(0x00, 7, 8);
      std::fill(c.begin(), c.end(), 0xFF);
      return c[0x21] = 0x12;
    });
    const qsizetype before = form->logLines().size();

    QString asked;
    const auto answer = [&asked](QMessageBox::StandardButton button) {
      onNextModal([&asked, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        asked = box->text();
        box->button(button)->click();
      });
    };
    answer(QMessageBox::No);
    erase->trigger();
    QCOMPARE(asked, QStringLiteral("Erase the 93c46 8bit chip? Every one of its 128 bytes becomes FF."));
    QCOMPARE(form->logLines().size(), before);  // nothing done
    QCOMPARE(chip()[0x21], std::uint8_t{0x12});

    blank->trigger();
    QCOMPARE(form->logLines().last(3),
             QStringList({"Blank checking...", "Not blank: 1 byte, first at 0x0021 (12)", ""}));

    answer(QMessageBox::Yes);
    erase->trigger();
    QCOMPARE(form->logLines().last(3), QStringList({"Erasing...", "Erased.", ""}));
    const auto erased = chip();
    QVERIFY(std::all_of(erased.begin(), erased.begin() + 128, [](std::uint8_t b) { return b == 0xFF; }));
    QCOMPARE(enabledControls(*form), QStringList({"bReadEE", "bWriteEE", "bDisconnect_prog"}));

    blank->trigger();
    QCOMPARE(form->logLines().last(3), QStringList({"Blank checking...", "Blank.", ""}));
  }

  // Read -> edit -> write with no file in between: two bytes typed in the hex view of the
  // image just read go back to the chip, which changes at exactly those two addresses.
  void hexViewEditsWrittenBackToTheChip() {
    openWindow();
    click("bInfoProg");  // Microwire, 93c46 8bit: 128 bytes
    const auto chip = [this] {
      return dev->with([](sim::Firmware& f) { return f.chip(0x00, 7, 8); });
    };
    std::vector<std::uint8_t> before = chip();
    for (std::size_t i = 0; i < 128; ++i) before[i] = static_cast<std::uint8_t>(i * 5 + 3);
    dev->with([&](sim::Firmware& f) { return f.chip(0x00, 7, 8) = before; });
    chooseInNextDialog(box->dir.filePath("read.bin"));
    click("bReadEE");
    action("Hex View of &Last Image")->trigger();
    auto* view = form->findChild<app::HexView*>();
    QVERIFY(view);
    auto* write = child<QPushButton>(*view, "bWriteChip");
    QVERIFY(write->isEnabled());
    QVERIFY(!child<QPushButton>(*view, "bUploadEmu")->isEnabled());

    app::HexCanvas* canvas = view->canvas();
    canvas->setFocus();
    view->goToOffset(0x05);
    QTest::keyClicks(canvas, "c3");
    view->goToOffset(0x7E);
    QTest::keyClicks(canvas, "5a");
    QVERIFY(view->model().edited(0x05));
    write->click();
    QCOMPARE(view->statusText(), "Written to the " + child<QComboBox>(*form, "cbModel")->currentText() + " and verified.");
    QCOMPARE(form->logLines().last(6), QStringList({"Writing edited image...", "Writed.", "", "Verifying edited image...",
                                                    "Verified (0x0000-0x007F).", ""}));
    // On the chip now: unmarked, and closing asks about the file alone.
    QVERIFY(!view->model().edited(0x05));
    QVERIFY(!view->model().edited(0x7E));
    QVERIFY(view->isWindowModified());
    QString asked;
    onNextModal([&](QWidget* modal) {
      auto* mb = qobject_cast<QMessageBox*>(modal);
      QVERIFY(mb);
      asked = mb->text();
      mb->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!view->close());
    QCOMPARE(asked, QStringLiteral("The changes are on the 93c46 8bit but in no file. Save them to a file?"));
    QCOMPARE(enabledControls(*form), QStringList({"bReadEE", "bWriteEE", "bDisconnect_prog"}));
    const std::vector<std::uint8_t> after = chip();
    std::vector<std::size_t> changed;
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) changed.push_back(i);
    QCOMPARE(changed, (std::vector<std::size_t>{0x05, 0x7E}));
    QCOMPARE(after[0x05], 0xC3);
    QCOMPARE(after[0x7E], 0x5A);

    // A weak cell that does not keep what was written: the read back says where.
    dev->with([](sim::Firmware& f) { return f.config().chipWeakCell = 0x7E; });
    write->click();
    QCOMPARE(view->statusText(),
             QStringLiteral("Written, but the chip differs: 1 byte differs, the first at 0x007E (edited 5A, read back 5B)."));
    QCOMPARE(form->logLines().last(3), QStringList({"Verifying edited image...",
                                                    "Differs: 1 byte in 0x0000-0x007F, first at 0x007E (file 5A, chip 5B)", ""}));

    // Without the programmer there is nothing to write to.
    click("bDisconnect_prog");
    QVERIFY(!write->isEnabled());

    // The edits were never saved, and the chip no longer holds them: closing the main window
    // asks for the view first, and Cancel keeps both open.
    onNextModal([&](QWidget* modal) {
      auto* mb = qobject_cast<QMessageBox*>(modal);
      QVERIFY(mb);
      asked = mb->text();
      mb->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!form->close());
    QCOMPARE(asked, QStringLiteral("Save the changes to Read: %1?").arg(box->dir.filePath("read.bin")));
    QVERIFY(form->isVisible());
    QVERIFY(view->isVisible());
    onNextModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Discard)->click(); });
    QVERIFY(form->close());
  }

  // The emulator's image, edited in the view and uploaded back, then read back; an image too
  // big for the chip is refused before anything is sent.
  void hexViewEditsUploadedToTheEmulator() {
    openWindow();
    click("bInfo");
    QByteArray image(2048, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 11);
    chooseInNextDialog(writeFile("image.bin", image));
    click("bUpload");
    action("Hex View of &Last Image")->trigger();
    auto* view = form->findChild<app::HexView*>();
    QVERIFY(view);
    auto* upload = child<QPushButton>(*view, "bUploadEmu");
    QVERIFY(upload->isEnabled());
    QVERIFY(!child<QPushButton>(*view, "bWriteChip")->isEnabled());

    view->canvas()->setFocus();
    view->goToOffset(0x7FF);
    QTest::keyClick(view->canvas(), Qt::Key_Tab);
    QTest::keyClicks(view->canvas(), "Q");
    upload->click();
    QCOMPARE(view->statusText(), QStringLiteral("Uploaded to the emulator and verified."));
    QCOMPARE(form->logLines().last(6), QStringList({"Upload edited image to emulator...", "Uploaded.", "",
                                                    "Verifying edited image...", "Verified (0x0000-0x07FF).", ""}));
    const auto memory = dev->with([](sim::Firmware& f) { return f.emulatorMemory(); });
    QByteArray expected = image;
    expected[0x7FF] = 'Q';
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(memory.data()), 2048), expected);
    QVERIFY(!view->model().anyEdited());

    click("bDisconnect");
    click("bInfoProg");
    QVERIFY(!upload->isEnabled());
    const std::size_t wire = dev->hostBytes().size();
    const QStringList log = form->logLines();
    child<QPushButton>(*view, "bWriteChip")->click();
    QCOMPARE(view->statusText(), "The image has 2048 bytes; the " + child<QComboBox>(*form, "cbModel")->currentText() +
                                     " holds 128. Nothing was written.");
    QCOMPARE(dev->hostBytes().size(), wire);
    QCOMPARE(form->logLines(), log);
    onNextModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Discard)->click(); });
    view->close();
  }

  // A BIN file longer than the chip or the emulator memory asks before its first bytes go:
  // agreed, the wire and the log are those of a file of exactly that size; cancelled, nothing
  // is sent, logged or switched.
  void fileLongerThanTheTargetAsksFirst_data() {
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("size");      // what the target holds
    QTest::addColumn<QString>("verb");  // the button that agrees
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("cancelled");  // what the log shows after Cancel
    QTest::newRow("chip") << "bInfoProg" << "bWriteEE" << 128 << "Write"
                          << "The file has 300 bytes; the 93c46 8bit holds 128. Write its first 128 bytes?"
                          << QStringList{};
    QTest::newRow("emulator") << "bInfo" << "bUpload" << 2048 << "Upload"
                              << "The file has 3000 bytes; the emulator holds 2048. Upload its first 2048 bytes?"
                              << QStringList{"Upload BIN file to emulator..."};  // before the file dialog, as ever
  }

  void fileLongerThanTheTargetAsksFirst() {
    QFETCH(QString, connect);
    QFETCH(QString, button);
    QFETCH(int, size);
    QFETCH(QString, verb);
    QFETCH(QString, question);
    QFETCH(QStringList, cancelled);
    openWindow();
    click(qPrintable(connect));
    QByteArray longer(button == "bWriteEE" ? 300 : 3000, '\0');
    for (int i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>(i * 7 + 1);
    const QString file = box->dir.filePath("image.bin");

    // What a file of exactly the target's size sends and logs: no question.
    writeFile("image.bin", longer.left(size));
    std::size_t wire = dev->hostBytes().size();
    qsizetype logged = form->logLines().size();
    chooseInNextDialog(file);
    click(qPrintable(button));
    const auto exactWire = dev->hostBytes();
    const std::vector<std::uint8_t> exact(exactWire.begin() + static_cast<std::ptrdiff_t>(wire), exactWire.end());
    const QStringList exactLog = form->logLines().mid(logged);
    QVERIFY(exactLog.contains(button == "bWriteEE" ? "Writed." : "Uploaded."));
    const QStringList ready = enabledControls(*form);

    // Longer, cancelled.
    writeFile("image.bin", longer);
    wire = dev->hostBytes().size();
    logged = form->logLines().size();
    QString asked;
    QStringList offered;
    const auto answer = [&](const QString& with) {
      chooseInNextDialog(file, [&, with] {
        onNextModal([&, with](QWidget* modal) {
          auto* mb = qobject_cast<QMessageBox*>(modal);
          QVERIFY(mb);
          asked = mb->text();
          offered.clear();
          for (QAbstractButton* b : mb->buttons()) offered << b->text().remove('&');
          for (QAbstractButton* b : mb->buttons())
            if (b->text().remove('&') == with) return b->click();
        });
      });
    };
    answer("Cancel");
    click(qPrintable(button));
    QCOMPARE(asked, question);
    offered.sort();
    QCOMPARE(offered, QStringList({"Cancel", verb}));
    QCOMPARE(dev->hostBytes().size(), wire);
    QCOMPARE(form->logLines().mid(logged), cancelled);
    QCOMPARE(enabledControls(*form), ready);

    // Longer, agreed: the same exchange and log as the exact file's.
    wire = dev->hostBytes().size();
    logged = form->logLines().size();
    asked.clear();
    answer(verb);
    click(qPrintable(button));
    QCOMPARE(asked, question);
    const auto agreedWire = dev->hostBytes();
    QCOMPARE(std::vector<std::uint8_t>(agreedWire.begin() + static_cast<std::ptrdiff_t>(wire), agreedWire.end()), exact);
    QCOMPARE(form->logLines().mid(logged), exactLog);
    QCOMPARE(enabledControls(*form), ready);
  }

  // Intel HEX data beyond the chip is refused before anything is written, naming the address
  // and the chip's size; a longer BIN file asks first (fileLongerThanTheTargetAsksFirst).
  void hexDataBeyondTheChipIsRefused() {
    openWindow();
    click("bInfoProg");  // 93c46 8bit: 128 bytes
    const QString hex = writeFile("beyond.hex", ":01008000116E\n:00000001FF\n");
    const std::size_t before = dev->hostBytes().size();
    chooseInNextDialog(hex);
    QString shown;
    onNextModal([&](QWidget* modal) {
      auto* mb = qobject_cast<QMessageBox*>(modal);
      QVERIFY(mb);
      shown = mb->text();
      mb->accept();
    });
    click("bWriteEE");
    QCOMPARE(shown, "Cannot read file \"" + hex + "\". Line 1: address 0x0080 is beyond the 93c46 8bit (128 bytes).");
    QCOMPARE(dev->hostBytes().size(), before);  // not even the setup was sent
  }

 private:
  QAction* action(const QString& text) { return menuEntry(*form, text); }
};

QUILLET_WINDOW_TEST_MAIN(Operations)
#include "operations_test.moc"
