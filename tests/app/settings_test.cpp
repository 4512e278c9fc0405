// The choices restored when the window is first shown, and saved at close, through the real
// settings file.
#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

// Three ports, the first being what the window selects when nothing saved matches, as
// firstRunShowsTheDefaults expects.
const std::vector<std::string> kPorts = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};

// What the restore chose, as the user sees it.
struct Shown {
  QString port, baud, family, model, start;
  bool debugOn = false;
};

// Reads the six controls' current values in the order the Shown fields are declared.
Shown shown(app::TForm1& w) {
  return {child<QComboBox>(w, "SviCOMovi")->currentText(), child<QComboBox>(w, "cbBaud")->currentText(),
          child<QComboBox>(w, "cbFamily")->currentText(),  child<QComboBox>(w, "cbModel")->currentText(),
          child<QPushButton>(w, "bStart")->text(),          child<QRadioButton>(w, "rgDebugOn")->isChecked()};
}

}  // namespace

class Settings : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each test starts with an empty sandbox and its own copy of kPorts, since
  // noPortsSelectsNothingAndSavesAnEmptyText clears the list.
  void init() {
    box = std::make_unique<Sandbox>();
    ports = kPorts;
  }
  void cleanup() { box.reset(); }

  void firstRunShowsTheDefaults() {
    auto w = makeWindow(*box, &ports);
    w->show();
    const Shown s = shown(*w);
    QCOMPARE(s.port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(s.baud, QStringLiteral("4000000"));
    QCOMPARE(s.family, QStringLiteral("Microwire"));
    QCOMPARE(s.model, QStringLiteral("93c46 8bit"));
    QCOMPARE(s.start, QStringLiteral("Start Emulator"));
    QVERIFY(!s.debugOn);
    QCOMPARE(w->pos(), QPoint(0, 0));
    QVERIFY(!w->isMinimized());
    // Microwire sits at index 0 and I2C at index 1; a saved family must fall in this range.
    QCOMPARE(child<QComboBox>(*w, "cbFamily")->count(), 2);
    QCOMPARE(child<QComboBox>(*w, "cbFamily")->itemText(1), QStringLiteral("I2C"));
  }

  // Each row: the saved values, and what the window then shows.
  void restore_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QStringList>("expected");  // port, baud, family, model, start caption, debug
    // row adds one data row; the expected list is given in the order of the column comment above.
    const auto row = [](const char* name, const char* values, QStringList expected) {
      QTest::newRow(name) << QByteArray(values) << expected;
    };
    const QStringList defaults = {"/dev/ttyUSB0", "4000000", "Microwire", "93c46 8bit", "Start Emulator", "off"};
    // with copies the defaults and changes only column i, so a row that checks one value shows
    // which value moved.
    const auto with = [&](int i, const char* v) {
      QStringList e = defaults;
      e[i] = QLatin1String(v);
      return e;
    };
    // Baudrate 0 shows as 921600 and model 9 is the last of the ten Microwire models, 93c86 16bit.
    row("everything saved",
        "Com port=\"/dev/ttyACM0\"\nBaudrate=0\nEE family=0\nEE model=9\nDebug mode=1\n",
        {"/dev/ttyACM0", "921600", "Microwire", "93c86 16bit", "Start Emulator", "on"});
    // The port shown is the listed spelling, not the saved one.
    row("port matched whatever the case", "Com port=\"/DEV/TTYUSB1\"\n", with(0, "/dev/ttyUSB1"));
    // A saved port that is not listed, and bauds 5 and -1, are each rejected and leave the
    // default.
    row("port gone", "Com port=\"/dev/ttyS7\"\n", defaults);
    row("baud 5", "Baudrate=5\n", defaults);
    row("baud -1", "Baudrate=-1\n", defaults);
    row("baud 0", "Baudrate=0\n", with(1, "921600"));
    // The Start caption follows the family: I2C turns it to Start Sniffer.
    row("I2C, fourth model", "EE family=1\nEE model=3\n",
        {"/dev/ttyUSB0", "4000000", "I2C", "24c08", "Start Sniffer", "off"});
    // Family 2 is rejected yet model 4 is still taken from the Microwire list: each value is
    // checked on its own.
    row("family 2", "EE family=2\nEE model=4\n", with(3, "93c66 8bit"));
    // Ten models means indexes 0 to 9, so 10 is one past the end.
    row("model 10 of ten Microwire models", "EE family=0\nEE model=10\n", defaults);
    row("model -1", "EE model=-1\n", defaults);
    // Debug 7 still counts as on, while -3 is rejected.
    row("debug 7", "Debug mode=7\n", with(5, "on"));
    row("debug -3", "Debug mode=-3\n", defaults);
    // A value must have the kind its key expects: a quoted number, an unquoted port, a non-number,
    // or a number past 32 bits each leave the default.
    row("a number saved as text", "Baudrate=\"0\"\nEE family=\"1\"\n", defaults);
    row("a text saved as a number", "Com port=2\n", defaults);
    row("neither kind", "Baudrate=zero\nEE model=3x\nDebug mode=\n", defaults);
    row("beyond 32 bits", "Baudrate=4294967296\n", defaults);
  }
  void restore() {
    QFETCH(QByteArray, values);
    QFETCH(QStringList, expected);
    // Where the settings are a file the write must succeed, so only the registry form may skip a
    // row.
    const bool written = writeSandboxSettings(box->settingsPath(), settingsSection() + values);
    if (!written && !sandboxSettingsAreAFile()) QSKIP("The registry holds no such value: a DWORD is 32 bits, a text is quoted");
    QVERIFY(written);
    auto w = makeWindow(*box, &ports);
    w->show();
    const Shown s = shown(*w);
    // All six are compared as one list, debug as on or off, so a failing row prints every value.
    QCOMPARE((QStringList{s.port, s.baud, s.family, s.model, s.start, s.debugOn ? "on" : "off"}), expected);
  }

  // With no ports the saved port cannot match, and close writes the empty selection as an empty
  // quoted text.
  void noPortsSelectsNothingAndSavesAnEmptyText() {
    ports.clear();
    box->writeSettings(settingsSection() + "Com port=\"/dev/ttyUSB1\"\n");
    auto w = makeWindow(*box, &ports);
    w->show();
    QCOMPARE(child<QComboBox>(*w, "SviCOMovi")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(*w, "SviCOMovi")->currentText(), QString());
    w->close();
    QVERIFY(box->settingsText().contains("Com port=\"\"\n"));
  }

  // Left becomes x and Top y, taken as saved even far off any screen.
  void positionIsAppliedUnchanged() {
    box->writeSettings(settingsSection() + "Top=-3000\nLeft=9000\n");
    auto w = makeWindow(*box, &ports);
    w->show();
    QCOMPARE(w->pos(), QPoint(9000, -3000));
  }

  // Only Left is saved, so y keeps its 0.
  void onlyOneEdgeSavedMovesOnlyThatEdge() {
    box->writeSettings(settingsSection() + "Left=120\n");
    auto w = makeWindow(*box, &ports);
    w->show();
    QCOMPARE(w->pos(), QPoint(120, 0));
  }

  void minimisedWhenSaved() {
    // A value of 5, not only 1, minimises the window.
    box->writeSettings(settingsSection() + "Minimized=5\n");
    auto w = makeWindow(*box, &ports);
    w->show();
    QVERIFY(w->windowState() & Qt::WindowMinimized);
  }

  // A section saved under a newer caption is neither read nor rewritten: the window shows
  // defaults.
  void anotherCaptionUsesAnotherKey() {
    box->writeSettings("[Korvale/Tessaly/Quillet v999.0 by korvale.test]\nBaudrate=0\nEE family=1\n");
    auto w = makeWindow(*box, &ports);
    w->show();
    QCOMPARE(shown(*w).baud, QStringLiteral("4000000"));
    QCOMPARE(shown(*w).family, QStringLiteral("Microwire"));
    w->close();
    // The other version's values stay as they were.
    QVERIFY(box->settingsText().contains("[Korvale/Tessaly/Quillet v999.0 by korvale.test]\nBaudrate=0\nEE family=1\n"));
  }

  // Each row: the sections in the file (each with its "EE model" as a marker), and the marker
  // the store reads for "Quillet v1.2 by korvale.test" (-1: nothing).
  void earlierVersion_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("model");
    // Each pair becomes one section under the Korvale/Tessaly prefix, holding only its marker as
    // EE model.
    const auto row = [](const char* name, std::initializer_list<std::pair<const char*, int>> sections, int model) {
      QByteArray file;
      for (const auto& [caption, marker] : sections)
        file += "[Korvale/Tessaly/" + QByteArray(caption) + "]\nEE model=" + QByteArray::number(marker) + "\n";
      QTest::newRow(name) << file << model;
    };
    row("none saved", {}, -1);
    row("one earlier version", {{"Quillet v1.1 by korvale.test", 1}}, 1);
    // Among earlier versions the highest is read, 1.1.3 over 1.0 and 0.9, whatever their order in
    // the file.
    row("the newest of the earlier ones",
        {{"Quillet v0.9 by korvale.test", 9}, {"Quillet v1.1.3 by korvale.test", 3}, {"Quillet v1.0 by korvale.test", 10}}, 3);
    // Compared as numbers, 1.10 is newer than 1.2 and is passed over, which text order would not
    // do; the 1.1 section is read.
    row("numbers, not text, are compared",
        {{"Quillet v1.10 by korvale.test", 10}, {"Quillet v1.1 by korvale.test", 1}, {"Quillet v1.09x by korvale.test", 9}}, 1);
    row("this version's own values first",
        {{"Quillet v1.1 by korvale.test", 1}, {"Quillet v1.2 by korvale.test", 2}}, 2);
    row("only newer versions", {{"Quillet v1.3 by korvale.test", 3}, {"Quillet v2.0 by korvale.test", 20}}, -1);
    row("another maker's caption", {{"Quillet v1.1 by other.test", 1}}, -1);
    // A misspelt program name, a caption without the v before its number, or a section one level
    // deeper are not taken as earlier versions.
    row("another program", {{"Quillrt v1.1 by korvale.test", 1}, {"Quillet 1.1 by korvale.test", 11}}, -1);
    row("one level deeper", {{"Quillet v1.1 by korvale.test/sub", 1}}, -1);
  }
  void earlierVersion() {
    QFETCH(QByteArray, file);
    QFETCH(int, model);
    box->writeSettings(file);
    // The store is used on its own, with no window.
    const app::SavedChoices read = box->store().load(QStringLiteral("Quillet v1.2 by korvale.test"));
    // value_or(-1) turns nothing read into the -1 of the data rows.
    QCOMPARE(read.eeModel.value_or(-1), model);
  }

  // An upgrade: the window shows the earlier version's choices, keeps them under its own key at
  // close and leaves the earlier key as it was.
  void upgradeKeepsTheChoicesOnce() {
    const QByteArray earlier = "[Korvale/Tessaly/Quillet v0.0.9 by korvale.test]\nBaudrate=0\nEE family=1\nEE model=3\n";
    box->writeSettings(earlier);
    {
      auto w = makeWindow(*box, &ports);
      w->show();
      QCOMPARE(shown(*w).baud, QStringLiteral("921600"));
      QCOMPARE(shown(*w).model, QStringLiteral("24c08"));
      // Baud changed to index 1 so the save under this version's key can be told apart from the
      // earlier values.
      child<QComboBox>(*w, "cbBaud")->setCurrentIndex(1);
      w->close();
    }
    // The earlier section stays at the start of the file, unchanged.
    QVERIFY(box->settingsText().startsWith(earlier));
    // This version's section holds the changed baud, with family and model carried over from the
    // earlier section.
    QVERIFY(box->settingsText().contains(settingsSection() + "Com port=\"/dev/ttyUSB0\"\nBaudrate=1\nEE family=1\nEE model=3\n"));
    auto again = makeWindow(*box, &ports);
    again->show();
    QCOMPARE(shown(*again).baud, QStringLiteral("4000000"));  // this version's own key now
    QCOMPARE(shown(*again).model, QStringLiteral("24c08"));
  }

  void damagedFileCountsAsMissingAndIsSetAside() {
    if (!sandboxSettingsAreAFile()) QSKIP("The settings are registry values here: no file to damage or set aside");
    // A line with control bytes and no value makes the whole file count as missing, so even the
    // valid lines before it are ignored.
    const QByteArray damaged = settingsSection() + "Baudrate=0\nEE family=1\n\x01\x02garbage without a value\n";
    box->writeSettings(damaged);
    auto w = makeWindow(*box, &ports);
    w->show();
    QCOMPARE(shown(*w).baud, QStringLiteral("4000000"));
    QCOMPARE(shown(*w).family, QStringLiteral("Microwire"));
    w->close();
    // Close writes a new file starting with this version's section, and the damaged text is kept
    // byte for byte beside it with a .damaged suffix.
    QVERIFY(box->settingsText().startsWith(settingsSection()));
    QFile aside(box->settingsPath() + ".damaged");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), damaged);
  }

  void savedAtCloseAndRestoredNextTime() {
    {
      auto w = makeWindow(*box, &ports);
      w->show();
      child<QComboBox>(*w, "SviCOMovi")->setCurrentIndex(2);
      child<QComboBox>(*w, "cbBaud")->setCurrentIndex(0);
      child<QComboBox>(*w, "cbFamily")->setCurrentIndex(1);
      // Called by hand because setCurrentIndex emits no activated signal; index 10 is then picked
      // from the list it leaves, shown below as 24c1024.
      w->PromeniModel();
      child<QComboBox>(*w, "cbModel")->setCurrentIndex(10);
      child<QRadioButton>(*w, "rgDebugOn")->setChecked(true);
      w->move(40, 30);
      w->close();
    }
    // The whole file is compared, so the key order counts, and move(40, 30) is saved as Top 30 and
    // Left 40.
    QCOMPARE(box->settingsText(), settingsSection() +
                                      "Com port=\"/dev/ttyACM0\"\n"
                                      "Baudrate=0\n"
                                      "EE family=1\n"
                                      "EE model=10\n"
                                      "Debug mode=1\n"
                                      "Top=30\n"
                                      "Left=40\n"
                                      "Minimized=0\n");
    auto again = makeWindow(*box, &ports);
    again->show();
    const Shown s = shown(*again);
    QCOMPARE(s.port, QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(s.baud, QStringLiteral("921600"));
    QCOMPARE(s.family, QStringLiteral("I2C"));
    QCOMPARE(s.model, QStringLiteral("24c1024"));
    QCOMPARE(s.start, QStringLiteral("Start Sniffer"));
    QVERIFY(s.debugOn);
    QCOMPARE(again->pos(), QPoint(40, 30));
  }

  void minimisedAtCloseIsSaved() {
    auto w = makeWindow(*box, &ports);
    w->show();
    // Minimised just before close, so the saved flag reflects the state at close.
    w->setWindowState(Qt::WindowMinimized);
    w->close();
    QVERIFY(box->settingsText().contains("Minimized=1\n"));
  }

  // The store by itself: a caption stays one level of the key whatever characters it has.
  void captionIsOneLevelOfTheKey() {
    const app::SettingsStore store(box->settingsPath());
    app::SavedChoices saved;
    // A port text with quotes and a backslash must come back unchanged.
    saved.comPort = QStringLiteral("COM3 \"quoted\" \\ back");
    saved.baudrate = 1;
    QVERIFY(store.save(QStringLiteral("A/B\\C %41 [x]"), saved));
    QCOMPARE(store.load(QStringLiteral("A/B\\C %41 [x]")), saved);
    // Prefixes of the caption read nothing: its slash and backslash do not split it into levels.
    QCOMPARE(store.load(QStringLiteral("A")), app::SavedChoices{});
    QCOMPARE(store.load(QStringLiteral("A/B")), app::SavedChoices{});
    // The two slashes are those between the fixed levels and the caption, none from the caption
    // itself.
    QCOMPARE(app::SettingsStore::keyPath(QStringLiteral("A/B\\C %41 [x]")).count(u'/'), 2);
  }

  void unwritablePlaceIsNotReported() {
    if (!sandboxSettingsAreAFile()) QSKIP("The settings are registry values here: no file for a folder to stand in place of");
    const app::SettingsStore store(box->dir.filePath("settings-dir"));
    // A folder stands where the store's file goes, so the save cannot write it.
    QVERIFY(QDir(box->dir.path()).mkdir("settings-dir"));  // a folder where the file should be
    app::SavedChoices saved;
    saved.baudrate = 0;
    // save returns false, and load then reads nothing rather than failing.
    QVERIFY(!store.save(QStringLiteral("caption"), saved));
    QCOMPARE(store.load(QStringLiteral("caption")), app::SavedChoices{});
  }

 private:
  std::unique_ptr<Sandbox> box;
  std::vector<std::string> ports;
};

QUILLET_WINDOW_TEST_MAIN(Settings)
#include "settings_test.moc"
