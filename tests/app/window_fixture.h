// Shared pieces of the window tests: a window with a fake port list and its own settings
// file, the window on the in-process simulated device, finding controls by name, and
// answering the modal dialogs a click opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include "app/settings.h"
#include "app/unit1.h"
#include "app/window_rules.h"
#include "link/clock.h"
#include "link/port_list.h"
#include "quillet/version.h"
#include "sim/sim_device.h"

namespace quillet::testing {

// A window on the offscreen platform unless the environment chose another.
#define QUILLET_WINDOW_TEST_MAIN(TestClass)                                 \
  int main(int argc, char** argv) {                                          \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                      \
      qputenv("QT_QPA_PLATFORM", "offscreen");                               \
    QApplication app(argc, argv);                                            \
    QApplication::setQuitOnLastWindowClosed(false);                          \
    TestClass test;                                                          \
    return QTest::qExec(&test, argc, argv);                                  \
  }

// Where a test's window keeps its settings, in the notation of the INI file whatever the
// platform (tests/app/posix, tests/win32/window): a file in the test's folder, or on Windows a
// registry key of the test's own, whose texts read back quoted and its DWORDs as signed numbers.
// What only a file holds (damage, a folder in its place, a number beyond 32 bits, a value of
// neither kind) is tried where the settings are the INI file.
bool sandboxSettingsAreAFile();
QString sandboxSettingsPath(const QTemporaryDir& dir);
QByteArray readSandboxSettings(const QString& path);
bool writeSandboxSettings(const QString& path, const QByteArray& text);
void removeSandboxSettings(const QString& path);

// Ports as the platform the test was built for has them (tests/app/posix, tests/win32/window).
// The name the port list shows for a simulated device; the window opens it as
// link::devicePathFor makes it.
std::string simulatedPortName();
// A place of the test's own for the port watch (a folder, or on Windows a registry key), so
// that nothing else stirs it; and an entry made to appear there, as a new port's would.
std::string sandboxWatchPlace(const QTemporaryDir& dir, const QString& settings);
bool plantWatchedEntry(const std::string& place, const QString& name);

// A folder for one test: the settings and what the port watch looks at.
struct Sandbox {
  QTemporaryDir dir;
  QString settings = sandboxSettingsPath(dir);
  Sandbox() = default;
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() { removeSandboxSettings(settings); }

  const QString& settingsPath() const { return settings; }
  app::SettingsStore store() const { return app::SettingsStore(settingsPath()); }
  // The port watch looks at a place of its own, so the test's files do not stir it.
  std::vector<std::string> watchPlaces() const { return {sandboxWatchPlace(dir, settings)}; }

  void writeSettings(const QByteArray& text) const { QVERIFY(writeSandboxSettings(settingsPath(), text)); }
  QByteArray settingsText() const { return readSandboxSettings(settingsPath()); }
};

// The section the window's settings live in.
inline QByteArray settingsSection() { return "[Korvale/Tessaly/Quillet v" QUILLET_VERSION " by korvale.test]\n"; }

// A window whose ports come from *ports (read at every refresh) and that opens no port.
inline std::unique_ptr<app::TForm1> makeWindow(const Sandbox& box, std::vector<std::string>* ports,
                                               link::PortOpener opener = {},
                                               link::Clock& clock = link::SystemClock::instance()) {
  auto source = [ports] { return ports ? *ports : std::vector<std::string>{}; };
  if (!opener) opener = [](const std::string&) -> std::unique_ptr<link::Port> { return nullptr; };
  return std::make_unique<app::TForm1>(std::move(opener), clock, source, box.store(), box.watchPlaces());
}

template <class W>
W* child(QWidget& window, const char* name) {
  W* w = window.findChild<W*>(QLatin1String(name));
  if (!w) qFatal("no control named %s", name);
  return w;
}

// The window's menu entry with this text ("&Trace View...").
inline QAction* menuEntry(app::TForm1& window, const QString& text) {
  for (QAction* a : window.menuBar()->findChildren<QAction*>())
    if (a->text() == text) return a;
  qFatal("no menu entry %s", qPrintable(text));
  return nullptr;
}

// The names of the switchable controls that are enabled, in their fixed order.
inline QStringList enabledControls(QWidget& window) {
  QStringList on;
  for (std::size_t i = 0; i < app::kControlCount; ++i) {
    const char* name = app::controlName(static_cast<app::Control>(i));
    if (child<QWidget>(window, name)->isEnabled()) on << QLatin1String(name);
  }
  return on;
}

// The texts of a drop-down list's items.
inline QStringList items(QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

// Runs answer on the next modal widget that opens (a file dialog, a message box), from the
// event loop of whoever opened it.
inline void onNextModal(std::function<void(QWidget*)> answer) {
  // Owned by the application: a poll whose deleteLater never ran before the end still goes.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      answer(modal);
    }
  });
  poll->start();
}

// Answers the next file dialog with path, as a user types it, then runs afterwards. Selected
// too: the dialog's folder loads on its own time and then selects what it remembers, which
// would overwrite a name only typed.
inline void chooseInNextDialog(const QString& path, std::function<void()> afterwards = {}) {
  onNextModal([path, afterwards = std::move(afterwards)](QWidget* modal) {
    auto* d = qobject_cast<QFileDialog*>(modal);
    QVERIFY(d);
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    d->selectFile(path);
    name->setText(path);
    static_cast<QDialog*>(d)->accept();
    if (afterwards) afterwards();
  });
}

// A window listing two USB ports that opens none, for a QtTest class that derives from it and
// calls openOnFakePorts() from its init() and close() from its cleanup().
struct FakePortsWindow {
  std::unique_ptr<Sandbox> box;
  std::vector<std::string> ports;
  std::unique_ptr<app::TForm1> form;

  // A new sandbox and the window in it, not shown yet.
  void openOnFakePorts() {
    box = std::make_unique<Sandbox>();
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    form = makeWindow(*box, &ports);
  }
  void close() { form.reset(); }
};

// The window on the in-process simulated device in real time, for a QtTest class that
// derives from it and calls prepare() from its init() and close() from its cleanup().
struct SimulatedWindow {
  std::unique_ptr<Sandbox> box;
  std::vector<std::string> ports;
  std::shared_ptr<sim::SimDevice> dev;
  std::unique_ptr<app::TForm1> form;

  // A new sandbox, the simulated device's port in the list; no window yet.
  void prepare() {
    box = std::make_unique<Sandbox>();
    ports = {simulatedPortName()};
  }
  // The window first, so that it closes its port while the device is still there.
  void close() {
    form.reset();
    dev.reset();
  }
  // The device (its clock scale times faster than real time) and the window on it, shown.
  void openWindow(sim::Config config = {}, int scale = 10) {
    dev = sim::SimDevice::create(std::move(config), sim::SimDevice::Time::Real, scale);
    form = makeWindow(*box, &ports, dev->opener(link::devicePathFor(simulatedPortName())), dev->clock());
    form->show();
  }
  void click(const char* name) const { child<QPushButton>(*form, name)->click(); }
  // A file in the sandbox holding bytes; its path.
  QString writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = box->dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
  }
};

}  // namespace quillet::testing
