// The port list following real tessaly-sim programs as they start and end, through the real
// port watch and port list, with a connection that outlives its port.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include "link/port_list.h"
#include "tests/app/window_fixture.h"
#include "tests/sim_process.h"

using namespace quillet;
using namespace quillet::testing;

class Hotplug : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    runtime = std::make_unique<TempRuntimeDir>();
    box = std::make_unique<Sandbox>();
    systemPorts.clear();
    for (const auto& p : link::listPorts()) systemPorts << QString::fromStdString(p);
    first = std::make_unique<SimProcess>(std::vector<std::string>{"--name", "a-sim"});
    QVERIFY(!first->announced().empty());
    form = std::make_unique<app::TForm1>(link::systemPortOpener(), link::SystemClock::instance(), link::listPorts,
                                         box->store());
    form->show();
    port = child<QComboBox>(*form, "SviCOMovi");
  }
  void cleanup() {
    form.reset();
    second.reset();
    first.reset();
    runtime.reset();
  }

  // Announced simulators show by their link names.
  void aStartedSimulatorJoinsTheListAndTheSelectionStays() {
    const QString a = QStringLiteral("a-sim");
    port->setCurrentIndex(port->findText(a));
    QCOMPARE(port->currentText(), a);

    second = std::make_unique<SimProcess>(std::vector<std::string>{"--name", "b-sim"});
    const QString b = QStringLiteral("b-sim");
    const QStringList both = systemPorts + QStringList{a, b};
    QTRY_COMPARE(items(port), both);
    QCOMPARE(port->currentText(), a);

    // The selected one ends: the first port is chosen; with none left nothing is.
    first->stop();
    const QStringList onlyB = systemPorts + QStringList{b};
    QTRY_COMPARE(items(port), onlyB);
    QCOMPARE(port->currentIndex(), 0);
    second->stop();
    QTRY_COMPARE(items(port), systemPorts);
    QCOMPARE(port->currentIndex(), systemPorts.isEmpty() ? -1 : 0);
  }

  // The simulator a connection is on ends: the port is closed as Disconnect closes it, and the
  // status line says which device went away.
  void aConnectionEndsWithItsVanishedPort() {
    port->setCurrentIndex(port->findText(QStringLiteral("a-sim")));
    QTest::mouseClick(child<QPushButton>(*form, "bInfo"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(*form, "bUpload")->isEnabled(), 10000);

    first->stop();
    QTRY_COMPARE(items(port), systemPorts);
    QTRY_VERIFY(!form->connection().isOpen());
    QCOMPARE(form->logLines().mid(form->logLines().size() - 2), QStringList({"Disconnected.", ""}));
    QVERIFY(child<QPushButton>(*form, "bInfo")->isEnabled());
    QVERIFY(!child<QPushButton>(*form, "bDisconnect")->isEnabled());
    QCOMPARE(child<QLabel>(*form, "StatusLine")->text(),
             QStringLiteral("The device on a-sim went away; connect again once it is back."));
  }

  void closingWhileTheWatchWaitsIsPrompt() {
    QElapsedTimer t;
    t.start();
    form->close();
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // A change after the close reaches no one.
    const QStringList before = items(port);
    second = std::make_unique<SimProcess>(std::vector<std::string>{"--name", "b-sim"});
    QTest::qWait(200);
    QCOMPARE(items(port), before);
  }

 private:
  std::unique_ptr<TempRuntimeDir> runtime;
  std::unique_ptr<Sandbox> box;
  QStringList systemPorts;
  std::unique_ptr<SimProcess> first;
  std::unique_ptr<SimProcess> second;
  std::unique_ptr<app::TForm1> form;
  QComboBox* port = nullptr;
};

QUILLET_WINDOW_TEST_MAIN(Hotplug)
#include "hotplug_test.moc"
