// A file that cannot be read for a comparison (Verify Chip, Compare Emulator) is refused
// before anything is sent or logged: its error shows in a message box and the controls stay
// as they were, unlike a write or upload, which has begun when its file fails. A read or a
// download whose file cannot be written stops once the device has sent everything: the
// message box, no closing line, the controls Busy and the port open.
#include <algorithm>

#include <QMessageBox>
#include <QPushButton>

#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

class FileErrors : public QObject, public SimulatedWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() { prepare(); }
  void cleanup() { close(); }

  void saveThatFailsAfterTheDeviceSentEverything_data() {
    QTest::addColumn<QStringList>("clicks");  // a file dialog on the way is answered with an image
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("logged");  // by the operation
    QTest::addColumn<QByteArray>("request");  // how the request for the device's bytes begins
    QTest::newRow("read") << QStringList{"bInfoProg"} << "bReadEE" << QStringList{"Reading..."}
                          << QByteArray("\x07\x07", 2);  // CMD_CHIP_READ, 6 payload bytes
    QTest::newRow("download") << QStringList{"bInfo", "bUpload"} << "bDownload"
                              << QStringList{"Download BIN file from emulator..."}
                              << QByteArray("\x04\x01", 2);  // CMD_EMU_READ, 3 payload bytes
  }

  void saveThatFailsAfterTheDeviceSentEverything() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, button);
    QFETCH(QStringList, logged);
    QFETCH(QByteArray, request);
    openWindow();
    clickThrough(clicks);
    const QStringList log = form->logLines();
    const std::size_t wire = dev->hostBytes().size();

    const QString target = box->dir.filePath(QStringLiteral("no/such/folder/saved.bin"));
    QString shown;
    chooseInNextDialog(target, [&shown] {
      onNextModal([&shown](QWidget* next) {
        auto* mb = qobject_cast<QMessageBox*>(next);
        QVERIFY(mb);
        if (mb->icon() == QMessageBox::Critical) shown = mb->text();
        mb->accept();
      });
    });
    child<QPushButton>(*form, qPrintable(button))->click();

    QVERIFY2(shown.contains(target), qPrintable(shown));
    QCOMPARE(form->logLines().mid(log.size()), logged);
    QCOMPARE(enabledControls(*form), QStringList());
    QVERIFY(form->connection().isOpen());
    // The device's bytes were asked for: the file failed after them.
    const auto sent = dev->hostBytes();
    QVERIFY(std::search(sent.begin() + static_cast<std::ptrdiff_t>(wire), sent.end(), request.begin(), request.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }) != sent.end());
    QVERIFY(!QFile::exists(target));
  }

  void comparisonWithAnUnreadableFileChangesNothing_data() {
    QTest::addColumn<QStringList>("clicks");  // a file dialog on the way is answered with an image
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("verify chip") << QStringList{"bInfoProg"} << "&Verify Chip Against File..."
                                 << QStringList{"bReadEE", "bWriteEE", "bDisconnect_prog"};
    QTest::newRow("compare emulator") << QStringList{"bInfo", "bUpload"} << "&Compare Emulator With File..."
                                      << QStringList{"bUpload", "bStart", "rgDebug", "bDownload", "bDisconnect"};
  }

  void comparisonWithAnUnreadableFileChangesNothing() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, tool);
    QFETCH(QStringList, enabled);
    openWindow();
    clickThrough(clicks);
    QCOMPARE(enabledControls(*form), enabled);
    const QStringList log = form->logLines();
    const std::size_t wire = dev->hostBytes().size();

    // The file goes between the dialog and the read.
    const QString file = box->dir.filePath(QStringLiteral("gone.bin"));
    QFile(file).open(QIODevice::WriteOnly);
    bool shown = false;
    chooseInNextDialog(file, [file, &shown] {
      QFile::remove(file);
      onNextModal([&shown](QWidget* next) {
        auto* mb = qobject_cast<QMessageBox*>(next);
        QVERIFY(mb);
        shown = mb->icon() == QMessageBox::Critical;
        mb->accept();
      });
    });
    QAction* action = menuEntry(*form, tool);
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(shown);

    QCOMPARE(form->logLines(), log);
    QCOMPARE(dev->hostBytes().size(), wire);
    QCOMPARE(enabledControls(*form), enabled);
    QVERIFY(form->connection().isOpen());
  }

 private:
  // Clicks the buttons in turn; an Upload on the way is given a 128-byte image.
  void clickThrough(const QStringList& clicks) {
    const QString image = writeFile(QStringLiteral("image.bin"), QByteArray(128, '\x5A'));
    QVERIFY(QFile(image).size() == 128);
    for (const QString& name : clicks) {
      if (name == "bUpload") chooseInNextDialog(image);
      click(qPrintable(name));
    }
  }
};

QUILLET_WINDOW_TEST_MAIN(FileErrors)
#include "file_errors_test.moc"
