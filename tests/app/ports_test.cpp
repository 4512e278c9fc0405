// The port list names an announced simulator by its link and keeps its path for opening and
// saving; a port asked for at start wins over the saved one, and one that is missing selects none.
#include <QComboBox>

#include "link/port_list.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

class Ports : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    box = std::make_unique<Sandbox>();
    qputenv("XDG_RUNTIME_DIR", box->dir.path().toUtf8());
    simA = link::announceDir() + "/tsim-a";
    simB = link::announceDir() + "/tsim-b";
    ports = {"/dev/ttyS0", simA, simB};
  }
  void cleanup() { form.reset(); }

  void announcedPortShowsByItsLinkAndIsSavedByItsPath() {
    open();
    QCOMPARE(items(list), QStringList({"/dev/ttyS0", "tsim-a", "tsim-b"}));
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), QString::fromStdString(simA));
    list->setCurrentIndex(2);
    form->upisiReg();
    QVERIFY(box->settingsText().contains(QByteArray::fromStdString(simB)));
  }

  void savedPathIsSelectedAgain() {
    box->writeSettings(settingsSection() + "Com port=\"" + QByteArray::fromStdString(simB) + "\"\n");
    open();
    QCOMPARE(list->currentText(), QStringLiteral("tsim-b"));
  }

  void portAskedAtStartWinsOverTheSavedOneWhenListed_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("by path") << "ann:tsim-a" << "tsim-a";  // the announced path, made below
    QTest::newRow("by listed name") << "tsim-a" << "tsim-a";
  }
  void portAskedAtStartWinsOverTheSavedOneWhenListed() {
    QFETCH(QString, asked);
    if (asked.startsWith("ann:")) asked = QString::fromStdString(link::announceDir()) + "/" + asked.mid(4);
    box->writeSettings(settingsSection() + "Com port=\"" + QByteArray::fromStdString(simB) + "\"\n");
    open(asked.toStdString());
    QTEST(list->currentText(), "shown");
  }

  // A port asked for that is not there selects none (not the saved one, which may be another
  // device) and the log says why.
  void portAskedAtStartButMissingSelectsNoneAndSaysSo() {
    box->writeSettings(settingsSection() + "Com port=\"" + QByteArray::fromStdString(simB) + "\"\n");
    open("/dev/ttyUSB7");
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->currentText(), QString());
    QCOMPARE(form->logLines(), QStringList({"Port /dev/ttyUSB7 not found."}));
    // Connect with nothing selected does nothing.
    QTest::mouseClick(child<QWidget>(*form, "bInfo"), Qt::LeftButton);
    QCOMPARE(form->logLines(), QStringList({"Port /dev/ttyUSB7 not found."}));
  }

  // What Connect opens is the path, not the name the list shows.
  void connectOpensThePath() {
    std::vector<std::string> opened;
    form = makeWindow(*box, &ports, [&opened](const std::string& path) -> std::unique_ptr<link::Port> {
      opened.push_back(path);
      return nullptr;
    });
    form->setStartPort("tsim-a");
    form->show();
    QTest::mouseClick(child<QWidget>(*form, "bInfo"), Qt::LeftButton);
    QTRY_COMPARE(form->logLines().value(1), QStringLiteral("Error: 100"));
    QCOMPARE(opened, std::vector<std::string>{simA});
  }

 private:
  void open(const std::string& asked = {}) {
    form = makeWindow(*box, &ports);
    form->setStartPort(asked);
    form->show();
    list = child<QComboBox>(*form, "SviCOMovi");
  }

  std::unique_ptr<Sandbox> box;
  std::string simA, simB;
  std::vector<std::string> ports;
  std::unique_ptr<app::TForm1> form;
  QComboBox* list = nullptr;
};

QUILLET_WINDOW_TEST_MAIN(Ports)
#include "ports_test.moc"
