// Help > Record Session... in the window: a Connect Programmer and a chip read recorded
// against tessaly-sim, then the recorded session (and the one kept in tests/sessions, which
// quillet-cli recorded) replayed by tessaly-sim --replay to the window's own operations.
#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include "tests/app/window_fixture.h"
#include "tests/sim_process.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a session or image that
// was never written compares as empty here instead of stopping the test.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class SessionRecord : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { box = std::make_unique<Sandbox>(); }
  // The window is made from the sandbox, so it is destroyed first, while the folder it saves into
  // still exists.
  void cleanup() {
    form.reset();
    box.reset();
  }

  void recordedReadReplaysToTheSameLogAndFile() {
    const QString session = box->dir.filePath(QStringLiteral("read.session"));
    QStringList recordedLog;
    {
      SimProcess sim;
      QVERIFY(!sim.announced().empty());
      openWindow(sim.announced());
      QAction* record = form->recordSessionAction();
      QCOMPARE(record->text(), QStringLiteral("&Record Session..."));
      QVERIFY(record->isCheckable());
      chooseInNextDialog(session);
      record->trigger();
      QVERIFY(record->isChecked());
      readChip(box->dir.filePath(QStringLiteral("a.bin")));
      record->trigger();  // unchecked: the record ends
      QVERIFY(!record->isChecked());
      // Taken before the window goes, so that the replayed run can be compared with it line for
      // line.
      recordedLog = form->logLines();
      form.reset();
    }
    const QByteArray text = contents(session);
    // On failure the first 80 bytes of the session are printed, which is enough to see a wrong
    // header.
    QVERIFY2(text.startsWith("quillet-session 1\nprogram quillet "), text.left(80).constData());
    QVERIFY(text.contains(" open simulator "));
    QVERIFY(text.endsWith(" close\n"));
    QCOMPARE(contents(box->dir.filePath(QStringLiteral("a.bin"))).size(), 256);

    SimProcess replay({"--replay", session.toStdString(), "--replay-fast"});
    QVERIFY(!replay.announced().empty());
    openWindow(replay.announced());
    readChip(box->dir.filePath(QStringLiteral("b.bin")));
    // The log names the file saved to, so the recorded log with a.bin swapped for b.bin must equal
    // the replayed log exactly.
    QCOMPARE(form->logLines(), QStringList(recordedLog).replaceInStrings("a.bin", "b.bin"));
    QCOMPARE(contents(box->dir.filePath(QStringLiteral("b.bin"))), contents(box->dir.filePath(QStringLiteral("a.bin"))));
  }

  // The same exchange from the command line: its session serves the window as well.
  void sessionRecordedByTheCommandLineServesTheWindow() {
    // The kept session and the image it should produce sit side by side in this folder, under
    // matching names.
    const QString sessions = QStringLiteral(QUILLET_SESSIONS_DIR);
    SimProcess replay({"--replay", (sessions + "/24c02-read.session").toStdString(), "--replay-fast"});
    QVERIFY(!replay.announced().empty());
    openWindow(replay.announced());
    const QString file = box->dir.filePath(QStringLiteral("c.bin"));
    readChip(file);
    // Only the last five lines are compared: Reading, the saved file, then Disconnect's line, each
    // operation followed by an empty line.
    QCOMPARE(form->logLines().last(5), QStringList({"Reading...", "Saved to file:" + file, "", "Disconnected.", ""}));
    QCOMPARE(contents(file), contents(sessions + "/24c02-read.bin"));
  }

 private:
  // Only the simulator's announced port is listed, so the window selects it, and the system opener
  // makes the window reach the separate process through a real link.
  void openWindow(const std::string& port) {
    ports = {port};
    form = makeWindow(*box, &ports, link::systemPortOpener());
    form->show();
    auto* family = child<QComboBox>(*form, "cbFamily");
    family->setCurrentIndex(1);  // I2C, as the user picks it
    // setCurrentIndex emits no activated signal, so it is emitted here to run the window's
    // handling of a family the user picks.
    Q_EMIT family->activated(1);
    auto* model = child<QComboBox>(*form, "cbModel");
    model->setCurrentIndex(model->findText(QStringLiteral("24c02")));
    // findText gives -1 when 24c02 is not listed, which this check catches before any operation
    // runs.
    QVERIFY(model->currentIndex() >= 0);
  }
  // Connect Programmer, Read into file, Disconnect.
  void readChip(const QString& file) {
    child<QPushButton>(*form, "bInfoProg")->click();
    // On failure the whole log is printed, joined with '|'.
    QVERIFY2(form->connection().isOpen(), qPrintable(form->logLines().join('|')));
    // The file name is queued before the click that opens the save dialog.
    chooseInNextDialog(file);
    child<QPushButton>(*form, "bReadEE")->click();
    child<QPushButton>(*form, "bDisconnect_prog")->click();
  }

  std::unique_ptr<Sandbox> box;
  std::vector<std::string> ports;
  std::unique_ptr<app::TForm1> form;
};

QUILLET_WINDOW_TEST_MAIN(SessionRecord)
#include "session_test.moc"
