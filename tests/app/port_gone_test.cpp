// The device going away while the window is connected: the run, the capture or the transfer
// it was in ends at once with that operation's error ending, the status line says which port
// went away, the port is closed and the controls are Idle, as after any "Error: N". Found by a
// read (the simulated device pulled out) or by the port list losing the port.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/tgauge.h"
#include "link/port_list.h"
#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string kSimPath = simulatedPortName();
const QStringList kIdle = {"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"};
const QStringList kErrorEnding10 = {"Stopping Emulator...", "Error: 10", "Disconnected.", "", ""};

QString goneSentence() {
  return QString::fromStdString("The device on " + link::portLabel(kSimPath) + " went away; connect again once it is back.");
}

}  // namespace

class PortGone : public QObject, public SimulatedWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() { prepare(); }
  void cleanup() { close(); }

  // The run with or without trace, the device pulled out or its port gone from the list: the
  // stop that ends it finds no answer at once.
  void aRunEndsWithTheStopsErrorEnding_data() {
    QTest::addColumn<bool>("trace");
    QTest::addColumn<bool>("byPortList");
    QTest::newRow("trace, pulled out") << true << false;
    QTest::newRow("trace, port list") << true << true;
    QTest::newRow("no trace, port list") << false << true;
  }
  void aRunEndsWithTheStopsErrorEnding() {
    QFETCH(bool, trace);
    QFETCH(bool, byPortList);
    openWindow();
    click("bInfo");
    if (trace) child<QRadioButton>(*form, "rgDebugOn")->setChecked(true);
    enableStart();
    click("bStart");
    QCOMPARE(enabledControls(*form), QStringList({"bStart"}));
    QCOMPARE(child<QPushButton>(*form, "bStart")->text(), QStringLiteral("Stop Emulator"));

    goAway(byPortList);
    QTRY_VERIFY(!form->connection().isOpen());
    QTRY_COMPARE(form->logLines().mid(form->logLines().size() - kErrorEnding10.size()), kErrorEnding10);
    QCOMPARE(enabledControls(*form), kIdle);
    QCOMPARE(child<QPushButton>(*form, "bStart")->text(), QStringLiteral("Start Emulator"));
    QCOMPARE(child<QLabel>(*form, "StatusLine")->text(), goneSentence());
    QVERIFY(child<app::TGauge>(*form, "Gauge1")->failed());
  }

  // An upload whose device goes after two blocks: "Error: 1" as for a missing reply.
  void anUploadEndsWithItsError1() {
    openWindow();
    click("bInfo");
    dev->with([](sim::Firmware& f) { f.config().unplugAfterHostBytes = f.hostBytes().size() + 2 * 135 + 50; });
    chooseInNextDialog(writeFile("image.bin", QByteArray(1024, '\x5A')));
    click("bUpload");
    QCOMPARE(form->logLines().mid(form->logLines().size() - 5),
             QStringList({"Upload BIN file to emulator...", "Error: 1", "Disconnected.", "", ""}));
    QCOMPARE(enabledControls(*form), kIdle);
    QVERIFY(!form->connection().isOpen());
    QCOMPARE(child<QLabel>(*form, "StatusLine")->text(), goneSentence());
    QVERIFY(child<app::TGauge>(*form, "Gauge1")->failed());
  }

  // Connected with nothing running, the port leaves the list: the port is closed as Disconnect
  // closes it, and the status line says why.
  void aConnectionWithNothingRunningIsClosed() {
    openWindow();
    click("bInfo");
    const QStringList before = form->logLines();
    ports = {"/dev/ttyUSB0"};
    form->portsChangedNotice();
    QTRY_VERIFY(!form->connection().isOpen());
    QCOMPARE(form->logLines(), before + QStringList({"Disconnected.", ""}));
    QCOMPARE(enabledControls(*form), kIdle);
    QCOMPARE(child<QLabel>(*form, "StatusLine")->text(), goneSentence());
  }

 private:
  // Upload gives the Image ready set, in which Start is enabled.
  void enableStart() {
    chooseInNextDialog(writeFile("run.bin", QByteArray(128, '\0')));
    click("bUpload");
    QVERIFY(child<QPushButton>(*form, "bStart")->isEnabled());
  }
  void goAway(bool byPortList) {
    if (!byPortList) return dev->unplug();
    ports = {};
    form->portsChangedNotice();
  }
};

QUILLET_WINDOW_TEST_MAIN(PortGone)
#include "port_gone_test.moc"
