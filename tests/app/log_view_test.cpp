// The log view as the user works with it: lines shown in order whether they sit in memory or
// on disk, a selection made with mouse or keys that survives arriving lines, following the
// newest line only at the end, copy, clear, and Save Log while the log grows or fails.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>

#include "app/log_view.h"
#include "emulator/run.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;
using Pos = app::LogView::Pos;

namespace {

std::string traceLine(int i) { return emulator::traceLine(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)); }

QStringList traceLines(int from, int count) {
  QStringList out;
  for (int i = from; i < from + count; ++i) out << QString::fromStdString(traceLine(i));
  return out;
}

// The words whose trace lines are traceLines(from, count).
std::vector<std::uint16_t> traceBatch(int from, int count) {
  std::vector<std::uint16_t> out;
  for (int i = from; i < from + count; ++i) out.push_back(static_cast<std::uint16_t>(i));
  return out;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setImmutable(const QString& folder, bool on) {
  const QByteArray path = QFile::encodeName(folder);
  ::chmod(path.constData(), on ? 0555 : 0755);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

class LogViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    box = std::make_unique<Sandbox>();
    // A tiny budget: all but the newest few hundred lines live on disk.
    logstore::StoreOptions o;
    o.spillFolder = box->dir.filePath(QStringLiteral("cache")).toStdString();
    o.memoryBudget = 512;
    o.chunkLines = 32;
    view = std::make_unique<app::LogView>(nullptr, o);
    view->resize(364, 252);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
  }
  void cleanup() {
    view.reset();
    if (!locked.isEmpty()) setImmutable(locked, false);
    locked.clear();
  }

  // Text and trace batches mix, and what went to disk reads back in place.
  void linesInOrderAcrossTheMemoryDiskBoundary() {
    view->appendLines(QStringLiteral("Connecting...\nConnected.\r\n"));
    view->appendWords(traceBatch(0, 3000));
    view->appendText(QStringLiteral(" end\rnext"));
    view->appendLines(QString());
    QStringList expected = QStringList{"Connecting...", "Connected.", ""} + traceLines(0, 3000);
    expected.last() += " end";
    expected << "next" << "";
    QCOMPARE(view->lines(), expected);
    QVERIFY(view->store().spilledBytes() > 0);

    // Scrolled into the spilled part, the view draws those lines: select what is in sight.
    view->scrollToLine(1000);
    const auto shown = static_cast<std::uint64_t>(view->visibleLines());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->pointOf({1000, 0}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->pointOf({1000 + shown - 1, 7}));
    QCOMPARE(view->selectedText(), expected.mid(1000, static_cast<qsizetype>(shown)).join('\n'));
  }

  // The sniffer's capture shown anew as it grows: from its end, unless the user selected in it.
  void replaceShowsTheNewTextFromItsEndOrKeepsTheSelection() {
    view->appendWords(traceBatch(0, 500));
    view->replace(QStringLiteral("S A0 W 00 P\r\nS A1 R 3C N P\r\n"));
    QCOMPARE(view->lines(), QStringList({"S A0 W 00 P", "S A1 R 3C N P", ""}));

    QString capture;
    for (int i = 0; i < 100; ++i) capture += QStringLiteral("S A%1 W 00 P\r\n").arg(i);
    view->replace(capture);
    QVERIFY(view->atEnd());
    view->scrollToLine(10);
    view->setSelection({12, 2}, {13, 4});
    view->replace(capture + QStringLiteral("S A100 R 3C N P\r\n"));
    QCOMPARE(view->selectedText(), QStringLiteral("A12 W 00 P\nS A1"));
    QCOMPARE(view->firstVisibleLine(), 10u);

    view->replace(QString());
    QCOMPARE(view->lines(), QStringList());
    QVERIFY(!view->hasSelection());
  }

  // Click, drag, Shift+click and Shift+arrows, the ways a user selects; lines keep arriving.
  void aSelectionSurvivesArrivingLinesAndTheViewStays() {
    view->appendWords(traceBatch(0, 100));
    QVERIFY(view->atEnd());
    const std::uint64_t top = view->firstVisibleLine();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->pointOf({top + 2, 3}));
    QTest::mouseMove(view->viewport(), view->pointOf({top + 4, 5}));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->pointOf({top + 4, 5}));
    const QStringList lines = view->lines();
    const auto at = [&](std::uint64_t l) { return lines[static_cast<qsizetype>(l)]; };
    QCOMPARE(view->selectedText(), at(top + 2).mid(3) + "\n" + at(top + 3) + "\n" + at(top + 4).left(5));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->pointOf({top + 5, 7}));
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    const QString selected = at(top + 2).mid(3) + "\n" + at(top + 3) + "\n" + at(top + 4) + "\n" + at(top + 5) + "\n" +
                             at(top + 6).left(6);
    QCOMPARE(view->selectedText(), selected);

    for (int batch = 0; batch < 20; ++batch) view->appendWords(traceBatch(100 + batch * 50, 50));
    view->appendLines(QStringLiteral("Emulator Stopped."));
    QCOMPARE(view->selectedText(), selected);
    QCOMPARE(view->firstVisibleLine(), top);

    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), selected);
  }

  // Following the newest line: at the end with nothing selected; not once scrolled up;
  // again once scrolled back to the end.
  void followsTheTailOnlyAtTheEnd() {
    view->appendWords(traceBatch(0, 200));
    QVERIFY(view->atEnd());
    QCOMPARE(view->firstVisibleLine() + static_cast<std::uint64_t>(view->visibleLines()), 200u);

    view->verticalScrollBar()->setValue(50);
    view->appendWords(traceBatch(200, 100));
    QCOMPARE(view->firstVisibleLine(), 50u);
    QVERIFY(!view->atEnd());

    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view->atEnd());
    view->appendWords(traceBatch(300, 100));
    QVERIFY(view->atEnd());
    QCOMPARE(view->firstVisibleLine() + static_cast<std::uint64_t>(view->visibleLines()), 400u);
  }

  // Ctrl+A, Ctrl+C takes every line, those on disk too; past the limit it says so instead.
  void copyOfEverythingAndOfTooMuch() {
    view->appendLines(QStringLiteral("Emulator Started."));
    view->appendWords(traceBatch(0, 2000));
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), view->lines().join('\n'));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    view->setCopyLimit(1000);
    QString said;
    onNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      said = box->text();
      box->accept();
    });
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(said.contains("Save Log..."), qPrintable(said));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  }

  void contextMenuOffersCopySelectAllAndSave() {
    view->appendWords(traceBatch(0, 10));
    QStringList offered;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      poll.stop();
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) offered << a->text() + (a->isEnabled() ? "" : " (off)");
      for (QAction* a : menu->actions())
        if (a->text() == "Select &All") a->trigger();
      menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), view->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view->viewport(), &event);
    QCOMPARE(offered, QStringList({"&Copy (off)", "Select &All", "&Save Log..."}));
    QCOMPARE(view->selectedText(), view->lines().join('\n'));
  }

  void clearForgetsLinesAndSelection() {
    view->appendWords(traceBatch(0, 1000));
    view->selectAll();
    view->clear();
    QCOMPARE(view->lines(), QStringList());
    QVERIFY(!view->hasSelection());
    QCOMPARE(view->store().diskUse(), 0u);
    view->appendLines(QStringLiteral("Connecting..."));
    QCOMPARE(view->lines(), QStringList({"Connecting..."}));
    QVERIFY(view->atEnd());
  }

  // Save Log through its dialog; the file holds the lines there when it began, though lines
  // keep arriving and the log is even cleared before the writing ends.
  void saveWritesTheLinesOfItsMoment() {
    view->appendLines(QStringLiteral("Emulator Started."));
    view->appendWords(traceBatch(0, 5000));
    const QByteArray expected = (view->lines().join('\n') + '\n').toUtf8();
    const QString path = box->dir.filePath(QStringLiteral("trace.txt"));
    QSignalSpy saved(view.get(), &app::LogView::savedLog);
    QString title;
    onNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      title = d->windowTitle();
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
      static_cast<QDialog*>(d)->accept();
      // Lines that come as the save starts are not in it.
      QTimer::singleShot(0, view.get(), [this] {
        view->appendWords(traceBatch(5000, 1000));
        view->clear();
      });
    });
    view->saveLogAction()->trigger();
    QCOMPARE(title, QStringLiteral("Save Log"));
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(1).toString(), QString());
    QCOMPARE(readFile(path), expected);
    QVERIFY(view->saveLogAction()->isEnabled());
  }

  void aFailedSaveSaysSoAndLeavesTheFileAsItWas() {
    view->appendWords(traceBatch(0, 100));
    const QString folder = box->dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const QString path = folder + "/trace.txt";
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the earlier trace\n");
    old.close();
    setImmutable(folder, true);
    locked = folder;

    QSignalSpy saved(view.get(), &app::LogView::savedLog);
    QString said;
    onNextModal([&](QWidget* modal) {
      auto* mb = qobject_cast<QMessageBox*>(modal);
      QVERIFY(mb);
      said = mb->text();
      mb->accept();
    });
    view->saveTo(path);
    QVERIFY(saved.wait(10000));
    QVERIFY2(said.contains("The log was not saved.") && said.contains("Cannot create file \"" + path + "\""), qPrintable(said));
    QCOMPARE(readFile(path), QByteArray("the earlier trace\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"trace.txt"}));
  }

 private:
  std::unique_ptr<Sandbox> box;
  std::unique_ptr<app::LogView> view;
  QString locked;
};

QUILLET_WINDOW_TEST_MAIN(LogViewTest)
#include "log_view_test.moc"
