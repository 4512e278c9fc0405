// The I2C sniffer in the window: Start shows the capture as it grows on the display tick and
// Stop ends it, the controls and the Start caption following the run; a start the device
// refuses ends as every failure does, with its meaning in the status line.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "link/port_list.h"
#include "link/protocol.h"
#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string kSimPath = simulatedPortName();

}  // namespace

class Sniffer : public QObject, public SimulatedWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    prepare();
    openWindow();
    auto* family = child<QComboBox>(*form, "cbFamily");
    family->setCurrentIndex(1);  // I2C, as the user picks it
    Q_EMIT family->activated(1);
    click("bInfo");
    QCOMPARE(enabledControls(*form), QStringList({"bStart", "bDisconnect"}));
  }
  void cleanup() { close(); }

  void captureShowsWhileRunningAndStopEndsIt() {
    auto* timer = child<QTimer>(*form, "Timer1");
    click("bStart");
    QCOMPARE(startText(), QStringLiteral("Stop Sniffer"));
    QCOMPARE(enabledControls(*form), QStringList({"bStart"}));
    QVERIFY(timer->isActive());
    // The tick replaces the log with the capture as it grows.
    QTRY_VERIFY2(form->logLines().contains(QStringLiteral("S A1 R 3C 5A? N P")), qPrintable(form->logLines().join('|')));

    click("bStart");
    QVERIFY(!timer->isActive());
    QCOMPARE(startText(), QStringLiteral("Start Sniffer"));
    QCOMPARE(enabledControls(*form), QStringList({"bStart", "bDisconnect"}));
    QCOMPARE(form->logLines().first(), QStringLiteral("S A0 W 00 10 P"));
    QCOMPARE(form->logLines().last(3), QStringList({"Stopping Sniffer...", "Sniffer Stopped.", ""}));
    QVERIFY(child<QLabel>(*form, "StatusLine")->text().isEmpty());
  }

  // The failed start turns the run state over, as its caption always showed.
  void refusedStartEndsIdleAndSaysWhy() {
    dev->firmware().addFault({link::CMD_SETUP, 1, sim::ReplyFault::Status, 2, 1});
    click("bStart");
    QCOMPARE(form->logLines(), QStringList({"Error: 3", "Disconnected.", "", ""}));
    QCOMPARE(enabledControls(*form), QStringList({"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"}));
    QCOMPARE(startText(), QStringLiteral("Stop Sniffer"));
    QVERIFY(!child<QTimer>(*form, "Timer1")->isActive());
    QCOMPARE(child<QLabel>(*form, "StatusLine")->text(),
             QString::fromStdString("The device refused the setup on " + link::portLabel(kSimPath) +
                                    "; connect again to go on."));
    QVERIFY(!form->connection().isOpen());
  }

 private:
  QString startText() { return child<QPushButton>(*form, "bStart")->text(); }
};

QUILLET_WINDOW_TEST_MAIN(Sniffer)
#include "sniffer_test.moc"
