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
#include "app/settings_values.h"

namespace quillet::app {

namespace {

const QString kUserRoot = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString kMachineRoot = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE");

QString nativeKey(const QString& root, const QString& caption) {
  return root + u'\\' + SettingsStore::keyPath(caption).replace(u'/', u'\\');
}

}  // namespace

// On Windows the path is the registry key the user's values go under (tests give their own).
SettingsStore::SettingsStore(QString path) : path_(path.isEmpty() ? kUserRoot : std::move(path)) {}

SavedChoices SettingsStore::load(const QString& caption) const {
  const QSettings user(nativeKey(path_, caption), QSettings::NativeFormat);
  if (!user.childKeys().isEmpty()) return readChoices(user);
  const QSettings machine(nativeKey(kMachineRoot, caption), QSettings::NativeFormat);
  return readChoices(machine);
}

bool SettingsStore::save(const QString& caption, const SavedChoices& values) const {
  QSettings s(nativeKey(path_, caption), QSettings::NativeFormat);
  writeChoices(s, values);
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace quillet::app
