// A file that cannot be read for a comparison (Verify Chip, Compare Emulator) is refused
// before anything is sent or logged: its error shows in a message box and the controls stay
// as they were, unlike a write or upload, which has begun when its file fails.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string kSimPath = "/dev/ttySIM0";

// Answers the next file dialog with path, then runs afterwards.
void answerFileDialog(const QString& path, std::function<void()> afterwards = {}) {
  onNextModal([path, afterwards](QWidget* modal) {
    auto* d = qobject_cast<QFileDialog*>(modal);
    QVERIFY(d);
    d->selectFile(path);
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    static_cast<QDialog*>(d)->accept();
    if (afterwards) afterwards();
  });
}

}  // namespace

class FileErrors : public QObject {
  Q_OBJECT

 private Q_SLOTS:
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
    Sandbox box;
    std::vector<std::string> ports = {kSimPath};
    auto dev = sim::SimDevice::create({}, sim::SimDevice::Time::Real, 10);
    auto form = makeWindow(box, &ports, dev->opener(kSimPath), dev->clock());
    form->show();
    const QString image = box.dir.filePath(QStringLiteral("image.bin"));
    QFile f(image);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(128, '\x5A')) == 128);
    f.close();
    for (const QString& name : clicks) {
      if (name == "bUpload") answerFileDialog(image);
      child<QPushButton>(*form, qPrintable(name))->click();
    }
    QCOMPARE(enabledControls(*form), enabled);
    const QStringList log = form->logLines();
    const std::size_t wire = dev->hostBytes().size();

    // The file goes between the dialog and the read.
    const QString file = box.dir.filePath(QStringLiteral("gone.bin"));
    QFile(file).open(QIODevice::WriteOnly);
    bool shown = false;
    answerFileDialog(file, [file, &shown] {
      QFile::remove(file);
      onNextModal([&shown](QWidget* next) {
        auto* mb = qobject_cast<QMessageBox*>(next);
        QVERIFY(mb);
        shown = mb->icon() == QMessageBox::Critical;
        mb->accept();
      });
    });
    QAction* action = nullptr;
    for (QAction* a : form->menuBar()->findChildren<QAction*>())
      if (a->text() == tool) action = a;
    QVERIFY(action && action->isEnabled());
    action->trigger();
    QVERIFY(shown);

    QCOMPARE(form->logLines(), log);
    QCOMPARE(dev->hostBytes().size(), wire);
    QCOMPARE(enabledControls(*form), enabled);
    QVERIFY(form->connection().isOpen());
  }
};

QUILLET_WINDOW_TEST_MAIN(FileErrors)
#include "file_errors_test.moc"
