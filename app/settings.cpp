// What both stores share: the key path and the values by name and kind.
#include "app/settings.h"

#include "app/settings_values.h"

#include <QRegularExpression>
#include <QVersionNumber>

namespace quillet::app {

namespace {

// Only a stored Int counts. A text such as "5" reads as missing and is not converted.
std::optional<int> intValue(const QSettings& s, const char* name) {
  const QVariant v = s.value(QLatin1String(name));
  if (v.typeId() != QMetaType::Int) return std::nullopt;
  return v.toInt();
}

std::optional<QString> textValue(const QSettings& s, const char* name) {
  const QVariant v = s.value(QLatin1String(name));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

}  // namespace

// '%' is replaced first; otherwise the '%' of a later %2F would be escaped again into %252F. For
// example, "A/B" becomes "Korvale/Tessaly/A%2FB".
QString SettingsStore::keyPath(const QString& caption) {
  QString level = caption;
  level.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F")).replace(u'\\', QStringLiteral("%5C"));
  return rootPath() + u'/' + level;
}

namespace {

struct VersionedCaption {
  QString before, after;
  QVersionNumber version;
};

std::optional<VersionedCaption> splitVersion(const QString& caption) {
  // The version is a run of digits and dots right after a 'v' that opens the caption or follows
  // whitespace, and it must end the caption or be followed by whitespace. For example, "Quillet
  // v0.1 by x" gives before "Quillet v", version 0.1 and after " by x".
  static const QRegularExpression pattern(QStringLiteral("^(.*?(?:^|\\s)v)(\\d+(?:\\.\\d+)*)((?:\\s.*)?)$"));
  const auto m = pattern.match(caption);
  if (!m.hasMatch()) return std::nullopt;
  return VersionedCaption{m.captured(1), m.captured(3), QVersionNumber::fromString(m.captured(2))};
}

}  // namespace

QString SettingsStore::newestEarlierCaption(const QString& caption, const QStringList& others) {
  const auto current = splitVersion(caption);
  if (!current) return {};
  QString newest;
  QVersionNumber newestVersion;
  for (const QString& other : others) {
    const auto o = splitVersion(other);
    // Only a caption whose text before and after the version is the same as the current one's, and
    // whose version is strictly lower, is considered.
    if (!o || o->before != current->before || o->after != current->after || o->version >= current->version) continue;
    // The highest version wins; of two equal versions, the first one listed stays.
    if (newest.isEmpty() || o->version > newestVersion) {
      newest = other;
      newestVersion = o->version;
    }
  }
  return newest;
}

SavedChoices readChoices(const QSettings& s) {
  SavedChoices c;
  c.comPort = textValue(s, kComPort);
  c.remotePorts = textValue(s, kRemotePorts);
  c.baudrate = intValue(s, kBaudrate);
  c.eeFamily = intValue(s, kFamily);
  c.eeModel = intValue(s, kModel);
  c.debugMode = intValue(s, kDebug);
  c.top = intValue(s, kTop);
  c.left = intValue(s, kLeft);
  c.minimized = intValue(s, kMinimized);
  return c;
}

// Missing values are skipped, so a value already saved in the group keeps its old content.
void writeChoices(QSettings& s, const SavedChoices& values) {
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
}

}  // namespace quillet::app
