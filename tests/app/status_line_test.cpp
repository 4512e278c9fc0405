// The status line below the controls: after a port that would not open, the log keeps its
// "Error: 100" while the status line names the port and says why, in the system's words and
// with what to do about it; the next operation that starts clears it.
#include <QLabel>
#include <QPushButton>

#include "link/port.h"
#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string kSimPath = "/dev/ttySIM0";

const QStringList kIdle = {"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"};

}  // namespace

class StatusLine : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void refusedPortSaysWhyUntilTheNextConnect_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no permission") << "bInfo" << "Permission denied" << int(link::OpenFailureKind::NoPermission)
                                   << "/dev/ttySIM0 could not be opened: Permission denied; serial ports belong to "
                                      "the group dialout: sudo adduser $USER dialout, then log in again.";
    QTest::newRow("refused by a server") << "bInfoProg" << "Connection refused" << int(link::OpenFailureKind::Other)
                                         << "/dev/ttySIM0 could not be opened: Connection refused.";
  }

  void refusedPortSaysWhyUntilTheNextConnect() {
    QFETCH(QString, button);
    QFETCH(QString, reason);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    Sandbox box;
    std::vector<std::string> ports = {kSimPath};
    auto dev = sim::SimDevice::create({}, sim::SimDevice::Time::Real, 10);
    // The first open is refused as the system refuses it; the next reaches the device.
    auto refusals = std::make_shared<int>(1);
    link::PortOpener opener = [refusals, reason = reason.toStdString(), kind, sim = dev->opener(kSimPath)](
                                  const std::string& path) -> link::OpenResult {
      if ((*refusals)-- > 0) return link::OpenFailure{static_cast<link::OpenFailureKind>(kind), reason};
      return sim(path);
    };
    auto form = makeWindow(box, &ports, opener, dev->clock());
    form->show();
    auto* status = child<QLabel>(*form, "StatusLine");
    QVERIFY(status->text().isEmpty());

    child<QPushButton>(*form, qPrintable(button))->click();
    QCOMPARE(form->logLines(), QStringList({"Connecting...", "Error: 100", ""}));
    QCOMPARE(enabledControls(*form), kIdle);
    QCOMPARE(status->text(), shown);
    QVERIFY(!form->connection().isOpen());

    child<QPushButton>(*form, qPrintable(button))->click();
    QCOMPARE(form->logLines().first(2), QStringList({"Connecting...", "Connected."}));
    QVERIFY(form->connection().isOpen());
    QVERIFY(status->text().isEmpty());
  }
};

QUILLET_WINDOW_TEST_MAIN(StatusLine)
#include "status_line_test.moc"
