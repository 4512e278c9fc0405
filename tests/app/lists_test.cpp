// The lists that change while the window is open: the models follow the family the user
// picks, and the port list follows the port watch's notices, keeping the selection.
#include <atomic>
#include <thread>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const QStringList kMicrowire = {"93c46 8bit", "93c46 16bit", "93c56 8bit", "93c56 16bit", "93c66 8bit",
                                "93c66 16bit", "93c76 8bit", "93c76 16bit", "93c86 8bit", "93c86 16bit"};
const QStringList kI2C = {"24c01", "24c02", "24c04", "24c08", "24c16", "24c32",
                          "24c64", "24c128", "24c256", "24c512", "24c1024"};

}  // namespace

class Lists : public QObject, public FakePortsWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    openOnFakePorts();
    form->show();
    family = child<QComboBox>(*form, "cbFamily");
    model = child<QComboBox>(*form, "cbModel");
    port = child<QComboBox>(*form, "SviCOMovi");
    start = child<QPushButton>(*form, "bStart");
  }
  void cleanup() { close(); }

  void pickingAFamilyRefillsTheModels() {
    QCOMPARE(items(model), kMicrowire);
    model->setCurrentIndex(5);

    QTest::keyClick(family, Qt::Key_Down);  // the user picks "I2C"
    QCOMPARE(family->currentText(), QStringLiteral("I2C"));
    QCOMPARE(items(model), kI2C);
    QCOMPARE(model->currentText(), QStringLiteral("24c01"));
    QCOMPARE(start->text(), QStringLiteral("Start Sniffer"));

    model->setCurrentIndex(7);
    QTest::keyClick(family, Qt::Key_Up);  // and back to "Microwire"
    QCOMPARE(items(model), kMicrowire);
    QCOMPARE(model->currentText(), QStringLiteral("93c46 8bit"));
    QCOMPARE(start->text(), QStringLiteral("Start Emulator"));
  }

  void familySetFromCodeLeavesTheModels() {
    model->setCurrentIndex(4);
    family->setCurrentIndex(1);
    QCOMPARE(items(model), kMicrowire);
    QCOMPARE(model->currentIndex(), 4);
    QCOMPARE(start->text(), QStringLiteral("Start Emulator"));
  }

  // The notice comes from the watch thread, which waits until the window has handled it.
  void noticeFromAnotherThreadRefillsBeforeItReturns() {
    port->setCurrentIndex(1);
    ports = {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    std::atomic<bool> returned = false;
    std::thread watch([&] {
      form->portsChangedNotice();
      returned = true;
    });
    QTRY_VERIFY(returned);
    watch.join();
    QCOMPARE(items(port), QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyUSB1"));
  }

  void refillKeepsTheSelection_data() {
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected");
    QTest::newRow("a port added") << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"} << 2;
    QTest::newRow("same port, other case") << QStringList{"/dev/ttyUSB0", "/DEV/TTYUSB1"} << 1;
    QTest::newRow("the selected port gone") << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"} << 0;
    QTest::newRow("no ports left") << QStringList{} << -1;
  }
  void refillKeepsTheSelection() {
    QFETCH(QStringList, after);
    port->setCurrentIndex(1);
    child<QComboBox>(*form, "cbBaud")->setCurrentIndex(0);
    family->setCurrentIndex(1);
    form->PromeniModel();
    model->setCurrentIndex(6);

    ports.clear();
    for (const QString& p : after) ports.push_back(p.toStdString());
    form->portsChangedNotice();

    QCOMPARE(items(port), after);
    QTEST(port->currentIndex(), "selected");
    // Nothing else changes.
    QCOMPARE(child<QComboBox>(*form, "cbBaud")->currentIndex(), 0);
    QCOMPARE(family->currentIndex(), 1);
    QCOMPARE(model->currentIndex(), 6);
    QVERIFY(form->logLines().isEmpty());
  }

  // The real watch on its place: a new entry there makes the window read the list again.
  void watchFollowsAnEntryThatAppears() {
    port->setCurrentIndex(1);
    ports = {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    QVERIFY(plantWatchedEntry(box->watchPlaces().front(), QStringLiteral("ttyACM0")));
    QTRY_COMPARE(items(port), QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyUSB1"));
  }

  void noNoticeAfterClose() {
    form->close();
    ports = {"/dev/ttyACM0"};
    std::thread watch([&] { form->portsChangedNotice(); });
    watch.join();  // returns without the window's thread handling anything
    QCoreApplication::processEvents();
    QCOMPARE(items(port), QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  }

  // File > Remote Ports...: a network port added there follows the local ports, keeps the
  // user's choice, is kept in the settings and comes back with the next window; a malformed
  // name is refused; a removed one goes.
  void remotePortsFollowTheLocalOnesAndAreKept() {
    port->setCurrentIndex(1);
    QAction* remote = menuEntry(*form, QStringLiteral("&Remote Ports..."));
    onNextModal([](QWidget* modal) {
      auto* name = child<QLineEdit>(*modal, "eName");
      name->setText(QStringLiteral("rfc2217://bench-pi:4001"));
      child<QPushButton>(*modal, "bAdd")->click();
      name->setText(QStringLiteral("tcp://esp-bridge:23"));  // a raw TCP bridge
      child<QPushButton>(*modal, "bAdd")->click();
      name->setText(QStringLiteral("bench-pi:4002"));  // no scheme: refused
      child<QPushButton>(*modal, "bAdd")->click();
      QCOMPARE(child<QLabel>(*modal, "lNote")->text(), QStringLiteral("Not a network port: write it as rfc2217://host:port or tcp://host:port."));
      qobject_cast<QDialog*>(modal)->reject();
    });
    remote->trigger();
    QCOMPARE(items(port), QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1", "rfc2217://bench-pi:4001", "tcp://esp-bridge:23"}));
    QCOMPARE(port->currentIndex(), 1);
    QVERIFY(box->settingsText().contains("rfc2217://bench-pi:4001"));
    QVERIFY(box->settingsText().contains("tcp://esp-bridge:23"));

    form = makeWindow(*box, &ports);
    port = child<QComboBox>(*form, "SviCOMovi");
    QCOMPARE(items(port), QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1", "rfc2217://bench-pi:4001", "tcp://esp-bridge:23"}));
    remote = menuEntry(*form, QStringLiteral("&Remote Ports..."));
    onNextModal([](QWidget* modal) {
      auto* list = child<QListWidget>(*modal, "lPorts");
      for (int i = 0; i < 2; ++i) {
        list->setCurrentRow(0);
        child<QPushButton>(*modal, "bRemove")->click();
      }
      qobject_cast<QDialog*>(modal)->reject();
    });
    remote->trigger();
    QCOMPARE(items(port), QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  }

 private:
  QComboBox* family = nullptr;
  QComboBox* model = nullptr;
  QComboBox* port = nullptr;
  QPushButton* start = nullptr;
};

QUILLET_WINDOW_TEST_MAIN(Lists)
#include "lists_test.moc"
