// The choices the window keeps between runs, on Windows: the registry, through QSettings'
// native format. The values live under the user's key
//   HKEY_CURRENT_USER\Software\Korvale\Tessaly\<window caption>
// (the machine-wide key needs administrator rights to write, so saving there would fail
// for a normal user). While the user's key holds no values yet, they are read from
//   HKEY_LOCAL_MACHINE\SOFTWARE\Korvale\Tessaly\<window caption>
// so that the choices an earlier install kept there carry over; while neither holds any, the
// newest earlier version's key is read the same way, so an upgrade keeps the user's choices.
// Integers are REG_DWORD, the port name REG_SZ; a value of another kind reads as missing.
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
  // This version's values, the user's before the machine's; else the newest earlier version's,
  // again the user's first.
  for (const QString& root : {path_, kMachineRoot}) {
    const QSettings key(nativeKey(root, caption), QSettings::NativeFormat);
    if (!key.childKeys().isEmpty()) return readChoices(key);
  }
  const QString level = keyPath(caption).mid(rootPath().size() + 1);
  for (const QString& root : {path_, kMachineRoot}) {
    const QSettings parent(root + u'\\' + QString(rootPath()).replace(u'/', u'\\'), QSettings::NativeFormat);
    const QString earlier = newestEarlierCaption(level, parent.childGroups());
    if (earlier.isEmpty()) continue;
    const QSettings key(root + u'\\' + QString(rootPath() + u'/' + earlier).replace(u'/', u'\\'), QSettings::NativeFormat);
    if (!key.childKeys().isEmpty()) return readChoices(key);
  }
  return {};
}

bool SettingsStore::save(const QString& caption, const SavedChoices& values) const {
  QSettings s(nativeKey(path_, caption), QSettings::NativeFormat);
  writeChoices(s, values);
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace quillet::app
