// The window as the user first sees it: size, caption, every control at its place with its
// text, the control sets on the real widgets, and the two file dialogs.
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/log_view.h"
#include "app/window_rules.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

// One expected control: its object name, the object name of the panel it sits in, its geometry
// relative to that parent, and the text it must show; kLayout lists these and
// everyControlSitsAtItsPlace checks each against the real widget.
struct Placed {
  const char* name;
  const char* parent;  // "" for the window itself
  QRect geometry;
  const char* text;    // button or label text; nullptr when the control has none
};

// Positions are left, top, width x height inside the parent.
const Placed kLayout[] = {
    {"Memo1", "", {8, 8, 364, 252}, nullptr},
    {"Gauge1", "", {8, 266, 364, 25}, nullptr},
    {"Panel1", "", {8, 297, 364, 38}, nullptr},
    {"bInfoProg", "Panel1", {8, 8, 114, 25}, "Connect Programmer"},
    {"bReadEE", "Panel1", {132, 8, 59, 25}, "Read"},
    {"bWriteEE", "Panel1", {197, 8, 58, 25}, "Write"},
    {"bDisconnect_prog", "Panel1", {265, 7, 93, 25}, "Disconnect"},
    {"Panel2", "", {378, 8, 105, 283}, nullptr},
    {"bInfo", "Panel2", {7, 6, 93, 25}, "Connect SPY"},
    {"bUpload", "Panel2", {7, 37, 93, 25}, "Upload BIN"},
    {"bStart", "Panel2", {7, 66, 93, 25}, "Start Emulator"},
    {"cbFamily", "Panel2", {7, 97, 93, 21}, nullptr},
    {"cbModel", "Panel2", {7, 122, 93, 21}, nullptr},
    {"rgDebug", "Panel2", {7, 153, 93, 58}, nullptr},
    {"bDownload", "Panel2", {7, 221, 93, 25}, "Download BIN"},
    {"bDisconnect", "Panel2", {7, 250, 93, 25}, "Disconnect"},
    {"Panel3", "", {378, 297, 105, 70}, nullptr},
    {"cbBaud", "Panel3", {7, 12, 93, 21}, nullptr},
    {"SviCOMovi", "Panel3", {7, 39, 93, 21}, nullptr},
    {"Panel4", "", {8, 340, 363, 27}, nullptr},
};

// Reads the caption of a push button or a label; any other widget gives an empty string, so a
// kLayout entry that sets text on a combo box or panel would fail its comparison.
QString textOf(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

// What the user types into the dialog's name box.
void typeFileName(QFileDialog* d, const QString& name) {
  // Relies on the widget-based dialog holding a line edit with this object name; if none is found,
  // QVERIFY fails and returns before setText is reached.
  auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->setText(name);
}

}  // namespace

// Each test gets a freshly opened window on fake ports from init, and cleanup closes it, so a test
// may change control sets, open dialogs or quit without affecting the next one.
class WindowLayout : public QObject, public FakePortsWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    openOnFakePorts();
  }
  void cleanup() { close(); }

  void windowIsFixedWithMinimiseOnly() {
    // The title is joined from string literals at compile time, so QUILLET_VERSION must expand to
    // a string literal.
    QCOMPARE(form->windowTitle(), QStringLiteral("Quillet v" QUILLET_VERSION " by korvale.test"));
    // The client area keeps its size below the menu bar, the status line below it; the window
    // is that and no more.
    QWidget* client = form->clientArea();
    // The client area holds every control of kLayout; its size is fixed, and everything else in
    // the window is measured from it.
    QCOMPARE(client->size(), QSize(489, 372));
    QCOMPARE(client->pos(), QPoint(0, form->menuBar()->height()));
    QVERIFY(form->menuBar()->height() > 0);
    auto* status = child<QLabel>(*form, "StatusLine");
    QCOMPARE(status->parentWidget(), form.get());
    QCOMPARE(status->y(), client->y() + client->height());
    QVERIFY(status->height() >= 2 * status->fontMetrics().lineSpacing());
    QVERIFY(status->text().isEmpty());
    // The window height is the three parts stacked: with a 22-pixel menu bar and a 30-pixel status
    // line, the window must be 489 x 424.
    QCOMPARE(form->size(), QSize(489, 372 + form->menuBar()->height() + status->height()));
    // Minimum and maximum equal to the current size leave the window no room to be resized.
    QCOMPARE(form->minimumSize(), form->size());
    QCOMPARE(form->maximumSize(), form->size());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->pos(), QPoint(0, 0));
    // The window background takes the button colour, so the panels and the space around them are
    // painted alike.
    QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    QCOMPARE(form->font().pixelSize(), 11);
    // Any of these sans families passes, because the font actually found depends on what the
    // platform has installed.
    const QStringList sans = {"Tahoma", "Liberation Sans", "Arial", "DejaVu Sans Condensed", "DejaVu Sans"};
    QVERIFY2(sans.contains(QFontInfo(form->font()).family()), qPrintable(QFontInfo(form->font()).family()));
  }

  void everyControlSitsAtItsPlace() {
    for (const Placed& p : kLayout) {
      // The lookup is by object name across the whole window, so the parent is checked separately
      // on the next line.
      QWidget* w = child<QWidget>(*form, p.name);
      QWidget* parent = w->parentWidget();
      // A control placed straight on the client area is written with an empty parent: Memo1's
      // parent is the client area, giving an empty string that matches ""; bReadEE's parent gives
      // "Panel1".
      QCOMPARE(parent == form->clientArea() ? QString() : parent->objectName(), QLatin1String(p.parent));
      // Geometry is relative to the parent, so bReadEE at (132, 8) inside Panel1 sits at (140,
      // 305) in the client area.
      QCOMPARE(w->geometry(), p.geometry);
      if (p.text) QCOMPARE(textOf(w), QLatin1String(p.text));
    }
  }

  void labelsTellWhatItIsAndWhoMadeIt() {
    auto* label1 = child<QLabel>(*form, "Label1");
    auto* label2 = child<QLabel>(*form, "Label2");
    QCOMPARE(label1->parentWidget()->objectName(), QStringLiteral("Panel4"));
    QCOMPARE(label1->pos(), QPoint(11, 6));
    QCOMPARE(label1->text(), QStringLiteral("Microwire Tessaly, I2C Sniffer & Programmer"));
    QCOMPARE(label2->pos(), QPoint(293, 6));
    QCOMPARE(label2->text(), QStringLiteral("korvale.test"));
    QCOMPARE(label2->palette().color(QPalette::WindowText), label2->palette().color(QPalette::Highlight));
    QVERIFY(form->windowTitle().endsWith(label2->text()));
    // Both texts fit inside the panel's bevel, unclipped.
    const int inner = label2->parentWidget()->width() - 2;
    // The first label must end before the second begins, or the two texts would overlap.
    QVERIFY(label1->x() + label1->fontMetrics().horizontalAdvance(label1->text()) <= label2->x());
    QVERIFY(label2->x() + label2->fontMetrics().horizontalAdvance(label2->text()) <= inner);
  }

  void logIsReadOnlyAndDoesNotWrap() {
    auto* memo = child<app::LogView>(*form, "Memo1");
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(form->logLines().isEmpty());
    // Typing changes nothing; a line wider than the log stays one line and scrolls sideways.
    form->show();
    memo->setFocus();
    QTest::keyClicks(memo, "typed");
    QVERIFY(form->logLines().isEmpty());
    // Two hundred W characters are far wider than the 364-pixel log, so a horizontal scroll range
    // above zero shows the line was not wrapped.
    const std::string wide(200, 'W');
    form->report().logLine(wide);
    QCOMPARE(form->logLines(), QStringList{QString::fromStdString(wide)});
    QVERIFY(memo->horizontalScrollBar()->maximum() > 0);
  }

  void menuBarOffersFileToolsAndHelp() {
    QMenuBar* bar = form->menuBar();
    // The bar spans the full window width and ends exactly where the client area begins.
    QCOMPARE(bar->geometry(), QRect(0, 0, 489, form->clientArea()->y()));
    QStringList entries;
    for (QAction* menu : bar->actions()) {
      entries << menu->text();
      // Each entry is two spaces, the text, a space and the shortcut, so an item with no shortcut
      // ends in a trailing space, as in "&About "; separators are recorded as "-".
      for (QAction* a : menu->menu()->actions())
        entries << "  " + (a->isSeparator() ? QString("-") : a->text() + " " + a->shortcut().toString());
    }
    QCOMPARE(entries, QStringList({"&File", "  &Save Log... Ctrl+S", "  &Remote Ports... ", "  -", "  &Quit Ctrl+Q", "&Tools",
                                   "  &Verify Chip Against File... ", "  &Erase Chip... ", "  &Blank Check ",
                                   "  &Compare Emulator With File... ", "  -",
                                   "  &Hex View... ", "  Hex View of &Last Image ", "  &Trace View... ", "&Help", "  &About ", "  -", "  &Record Session... "}));

    form->show();
    QString about;
    // The handler must be registered before the trigger, because the message box is modal and the
    // trigger does not return until it is closed.
    onNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      about = box->text();
      box->accept();
    });
    // The last menu is Help, and its first action is About.
    bar->actions().last()->menu()->actions().first()->trigger();
    QVERIFY(about.startsWith(form->windowTitle()));

    // Quit closes the window as its close button does: the settings are saved.
    bar->actions().first()->menu()->actions().last()->trigger();
    // Quit is the last action of the first menu, File.
    QVERIFY(!form->isVisible());
    // The saved settings carry the port selected at start, the same /dev/ttyUSB0 that
    // listsAndDebugLevelAtStart expects.
    QVERIFY(box->settingsText().contains("Com port=\"/dev/ttyUSB0\"\n"));
  }

  void listsAndDebugLevelAtStart() {
    auto* baud = child<QComboBox>(*form, "cbBaud");
    QCOMPARE(baud->count(), 2);
    QCOMPARE(baud->itemText(0), QStringLiteral("921600"));
    QCOMPARE(baud->itemText(1), QStringLiteral("4000000"));
    // The second item, 4000000, is the baud rate selected at start.
    QCOMPARE(baud->currentIndex(), 1);
    for (const char* name : {"cbBaud", "SviCOMovi", "cbFamily", "cbModel"})
      QVERIFY2(!child<QComboBox>(*form, name)->isEditable(), name);
    // Filled at creation, before the window is shown.
    QCOMPARE(child<QComboBox>(*form, "SviCOMovi")->currentText(), QStringLiteral("/dev/ttyUSB0"));
    // No family is listed until a device has been connected.
    QCOMPARE(child<QComboBox>(*form, "cbFamily")->count(), 0);

    auto* debug = child<QGroupBox>(*form, "rgDebug");
    QCOMPARE(debug->title(), QStringLiteral("Debug Level"));
    auto* off = child<QRadioButton>(*form, "rgDebugOff");
    auto* on = child<QRadioButton>(*form, "rgDebugOn");
    QCOMPARE(off->text(), QStringLiteral("Debug OFF"));
    QCOMPARE(on->text(), QStringLiteral("Debug ON"));
    QVERIFY(off->isChecked());
    QVERIFY(!on->isChecked());

    auto* timer = child<QTimer>(*form, "Timer1");
    QCOMPARE(timer->interval(), 500);
    // The timer is configured but not started while nothing is connected.
    QVERIFY(!timer->isActive());
  }

  void startsIdle() {
    // The comparison is of ordered lists, so the expected names follow the order in which
    // enabledControls reports them.
    QCOMPARE(enabledControls(*form), QStringList({"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"}));
  }

  void controlSetsReachTheWidgets_data() {
    // The set travels as an int, and the test casts it back to app::ControlSet.
    QTest::addColumn<int>("set");
    QTest::addColumn<QStringList>("enabled");
    using S = app::ControlSet;
    QTest::newRow("Idle") << int(S::Idle)
                          << QStringList{"bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg"};
    // While busy, no control at all is enabled.
    QTest::newRow("Busy") << int(S::Busy) << QStringList{};
    QTest::newRow("SPY Microwire") << int(S::SpyMicrowire) << QStringList{"bUpload", "bDisconnect"};
    QTest::newRow("SPY I2C") << int(S::SpyI2C) << QStringList{"bStart", "bDisconnect"};
    QTest::newRow("Image ready") << int(S::ImageReady)
                                 << QStringList{"bUpload", "bStart", "rgDebug", "bDownload", "bDisconnect"};
    QTest::newRow("Running") << int(S::Running) << QStringList{"bStart"};
    QTest::newRow("Programmer ready") << int(S::ProgrammerReady)
                                      << QStringList{"bReadEE", "bWriteEE", "bDisconnect_prog"};
  }

  void controlSetsReachTheWidgets() {
    QFETCH(int, set);
    QFETCH(QStringList, enabled);
    // From a state that differs in every control, so nothing is left over.
    form->applySet(app::ControlSet::ImageReady);
    form->applySet(app::ControlSet::ProgrammerReady);
    // Converts the row's int back to the set under test and applies it last.
    form->applySet(static_cast<app::ControlSet>(set));
    QCOMPARE(enabledControls(*form), enabled);
    // The radio items follow their group; the log, the gauge and the panels are never switched.
    QCOMPARE(child<QRadioButton>(*form, "rgDebugOn")->isEnabled(), enabled.contains("rgDebug"));
    for (const char* name : {"Memo1", "Gauge1", "Panel1", "Panel2", "Panel3", "Panel4"})
      QVERIFY2(child<QWidget>(*form, name)->isEnabled(), name);
  }

  void panelsHaveRaisedOuterAndLoweredInnerBevel() {
    form->show();
    // Waiting for exposure makes the grab below contain the panel as it was actually painted.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QWidget* panel = child<QWidget>(*form, "Panel3");
    const QImage image = panel->grab().toImage();
    const QRgb light = panel->palette().color(QPalette::Light).rgb();
    const QRgb dark = panel->palette().color(QPalette::Dark).rgb();
    QVERIFY(light != dark);
    // r and b are the last column and row; for Panel3 at 105 x 70 they are 104 and 69 at a device
    // pixel ratio of 1.
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    // The outer bevel is light on the top-left and dark on the right and bottom; one pixel inward
    // the colours swap.
    QCOMPARE(image.pixel(0, 0), light);  // outer, raised
    QCOMPARE(image.pixel(r, 0), dark);
    QCOMPARE(image.pixel(r, b), dark);
    QCOMPARE(image.pixel(1, 1), dark);  // inner, lowered
    QCOMPARE(image.pixel(r - 1, b - 1), light);
  }

  // Write chip: the open dialog; cancelling it changes nothing, a chosen file is offered again.
  void openDialogOffersBinFilesAndRemembersTheChoice() {
    form->show();
    form->applySet(app::ControlSet::ProgrammerReady);
    const QString file = box->dir.filePath("chip.bin");
    // An empty chip.bin is created in the sandbox so that the dialog can accept it as an existing
    // file.
    QFile(file).open(QIODevice::WriteOnly);

    QString title;
    QStringList filters;
    QString suffix;
    bool opensExisting = false;
    // The dialog's settings are captured while it is open, then it is rejected.
    onNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      title = d->windowTitle();
      filters = d->nameFilters();
      suffix = d->defaultSuffix();
      opensExisting = d->acceptMode() == QFileDialog::AcceptOpen && d->fileMode() == QFileDialog::ExistingFile;
      QVERIFY(d->isSizeGripEnabled());
      d->reject();
    });
    child<QPushButton>(*form, "bWriteEE")->click();
    QCOMPARE(title, QStringLiteral("Select BIN File"));
    QCOMPARE(filters, QStringList({"*.bin", "Intel HEX (*.hex *.ihex *.ihx)", "Motorola S-record (*.s19 *.s28 *.s37 *.srec *.mot)", "*.*"}));
    QCOMPARE(suffix, QStringLiteral("bin"));
    QVERIFY(opensExisting);
    // Cancelling neither writes to the log nor changes the enabled controls.
    QVERIFY(form->logLines().isEmpty());
    QCOMPARE(enabledControls(*form), QStringList({"bReadEE", "bWriteEE", "bDisconnect_prog"}));

    onNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      // The full path is typed into the dialog and accepted, which the window takes as the chosen
      // file.
      typeFileName(d, file);
      static_cast<QDialog*>(d)->accept();
    });
    child<QPushButton>(*form, "bWriteEE")->click();  // the operation then fails on no port

    QStringList offered;
    onNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      offered = d->selectedFiles();
      d->reject();
    });
    // The programmer set is applied again so that bWriteEE is enabled for the third click,
    // whatever the failed write left behind.
    form->applySet(app::ControlSet::ProgrammerReady);
    child<QPushButton>(*form, "bWriteEE")->click();
    // The reopened dialog preselects the file chosen last time.
    QCOMPARE(offered, QStringList{file});
  }

  void saveDialogAsksBeforeReplacing() {
    form->show();
    form->applySet(app::ControlSet::ProgrammerReady);
    QString title;
    bool confirms = false;
    QStringList filters;
    onNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      title = d->windowTitle();
      filters = d->nameFilters();
      // Saving confirms an overwrite unless DontConfirmOverwrite is set, so both the accept mode
      // and that option are checked.
      confirms = d->acceptMode() == QFileDialog::AcceptSave && !d->testOption(QFileDialog::DontConfirmOverwrite);
      QCOMPARE(d->defaultSuffix(), QStringLiteral("bin"));
      d->reject();
    });
    // Read asks where to save the chip contents, so it opens the save dialog.
    child<QPushButton>(*form, "bReadEE")->click();
    QCOMPARE(title, QStringLiteral("Save BIN file"));
    QCOMPARE(filters, QStringList({"*.bin", "Intel HEX (*.hex *.ihex *.ihx)", "Motorola S-record (*.s19 *.s28 *.s37 *.srec *.mot)", "*.*"}));
    QVERIFY(confirms);
    QVERIFY(form->logLines().isEmpty());
  }
};

// The macro provides main for the window tests.
QUILLET_WINDOW_TEST_MAIN(WindowLayout)
#include "layout_test.moc"
