// The choices the window keeps between runs, on Windows: the registry, through QSettings'
// native format. The values live under the user's key
//   HKEY_CURRENT_USER\Software\Korvale\Tessaly\<window caption>
// (the machine-wide key needs administrator rights to write, so saving there would fail
// for a normal user). While the user's key holds no values yet, they are read from
//   HKEY_LOCAL_MACHINE\SOFTWARE\Korvale\Tessaly\<window caption>
// so that the choices an earlier install kept there carry over. Integers are REG_DWORD,
// the port name REG_SZ; a value of another kind reads as missing.
#include <QSettings>

#include "app/settings.h"

namespace quillet::app {

namespace {

constexpr const char* kComPort = "Com port";
constexpr const char* kRemotePorts = "Remote ports";
constexpr const char* kBaudrate = "Baudrate";
constexpr const char* kFamily = "EE family";
constexpr const char* kModel = "EE model";
constexpr const char* kDebug = "Debug mode";
constexpr const char* kTop = "Top";
constexpr const char* kLeft = "Left";
constexpr const char* kMinimized = "Minimized";

const QString kUserRoot = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString kMachineRoot = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE");

QString nativeKey(const QString& root, const QString& caption) {
  return root + u'\\' + SettingsStore::keyPath(caption).replace(u'/', u'\\');
}

std::optional<int> intValue(const QSettings& s, const char* name) {
  const QVariant v = s.value(QLatin1String(name));
  if (v.typeId() != QMetaType::Int) return std::nullopt;
  return v.toInt();
}

SavedChoices read(const QSettings& s) {
  SavedChoices c;
  if (const QVariant port = s.value(QLatin1String(kComPort)); port.typeId() == QMetaType::QString)
    c.comPort = port.toString();
  if (const QVariant remote = s.value(QLatin1String(kRemotePorts)); remote.typeId() == QMetaType::QString)
    c.remotePorts = remote.toString();
  c.baudrate = intValue(s, kBaudrate);
  c.eeFamily = intValue(s, kFamily);
  c.eeModel = intValue(s, kModel);
  c.debugMode = intValue(s, kDebug);
  c.top = intValue(s, kTop);
  c.left = intValue(s, kLeft);
  c.minimized = intValue(s, kMinimized);
  return c;
}

}  // namespace

// On Windows the path is the registry key the user's values go under (tests give their own).
SettingsStore::SettingsStore(QString path) : path_(path.isEmpty() ? kUserRoot : std::move(path)) {}

QString SettingsStore::keyPath(const QString& caption) {
  QString level = caption;
  level.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F")).replace(u'\\', QStringLiteral("%5C"));
  return QStringLiteral("Korvale/Tessaly/") + level;
}

SavedChoices SettingsStore::load(const QString& caption) const {
  const QSettings user(nativeKey(path_, caption), QSettings::NativeFormat);
  if (!user.childKeys().isEmpty()) return read(user);
  const QSettings machine(nativeKey(kMachineRoot, caption), QSettings::NativeFormat);
  return read(machine);
}

bool SettingsStore::save(const QString& caption, const SavedChoices& values) const {
  QSettings s(nativeKey(path_, caption), QSettings::NativeFormat);
  const auto put = [&s](const char* name, const auto& v) {
    if (v) s.setValue(QLatin1String(name), *v);
  };
  put(kComPort, values.comPort);
  put(kBaudrate, values.baudrate);
  put(kFamily, values.eeFamily);
  put(kModel, values.eeModel);
  put(kDebug, values.debugMode);
  put(kTop, values.top);
  put(kLeft, values.left);
  put(kMinimized, values.minimized);
  // Kept only while there are some, so a window without remote ports writes what it always did.
  if (values.remotePorts && values.remotePorts->isEmpty()) s.remove(QLatin1String(kRemotePorts));
  else put(kRemotePorts, values.remotePorts);
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace quillet::app
