// The choices kept in an INI file of our own format, on every system but Windows.
#include "app/ini_text.h"
#include "app/settings.h"
#include "app/settings_values.h"

#include <array>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace quillet::app {

namespace {

// The order in which a section lists its values (others follow by name).
constexpr std::array<const char*, 8> kValueOrder = {kComPort, kBaudrate, kFamily, kModel,
                                                    kDebug,   kTop,      kLeft,   kMinimized};

// The file's text is read and written line by line in ini_text.h; here it meets QSettings.

QString fromUtf16(const std::u16string& text) { return QString::fromStdU16String(text); }

// writeIni passes false for section names and true for value names.
QString percentEncode(const QString& text, bool inName) {
  return fromUtf16(ini::percentEncode(text.toStdU16String(), inName));
}

QString quote(const QString& text) { return fromUtf16(ini::quote(text.toStdU16String())); }

// Integer kinds and bool are written as bare digits, so true becomes 1. A QByteArray, which is
// what readIni makes of an Other value, goes back out as its own UTF-8 text without quotes.
// Everything else, including text, is quoted.
QString formatValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
      return QString::number(v.toLongLong());
    case QMetaType::QByteArray:
      return QString::fromUtf8(v.toByteArray());
    default:
      return quote(v.toString());
  }
}

// Invalid UTF-8 or a failed parse returns false. QSettings then reports a format error, load
// returns all-missing, and damaged() sees the file as damaged.
bool readIni(QIODevice& device, QSettings::SettingsMap& map) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(device.readAll());
  if (utf8.hasError()) return false;
  const auto entries = ini::parse(text.toStdU16String());
  if (!entries) return false;
  for (const auto& e : *entries) {
    // Other values become a QByteArray, which is neither QString nor Int, so readChoices reads
    // them as missing while a save still writes them back.
    switch (e.value.kind) {
      case ini::Value::Kind::Text: map.insert(fromUtf16(e.key), fromUtf16(e.value.text)); break;
      case ini::Value::Kind::Integer: map.insert(fromUtf16(e.key), e.value.number); break;
      case ini::Value::Kind::Other: map.insert(fromUtf16(e.key), fromUtf16(e.value.text).toUtf8()); break;
    }
  }
  return true;
}

// A name not in kValueOrder ranks 8. For example, "Remote ports" sorts after "Minimized", and
// unlisted names keep the QMap's name order because the sort is stable.
int valueRank(const QString& name) {
  for (std::size_t i = 0; i < kValueOrder.size(); ++i)
    if (name == QLatin1String(kValueOrder[i])) return static_cast<int>(i);
  return static_cast<int>(kValueOrder.size());
}

// "Korvale/Tessaly/Quillet v0.1/Baudrate" splits at its last '/' into section
// "Korvale/Tessaly/Quillet v0.1" and name "Baudrate". A key with no '/' goes to the unnamed
// section, which sorts first and is written without a header.
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map) {
  // Group the keys by section, each section's values in the known order.
  QMap<QString, QList<std::pair<QString, QVariant>>> sections;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const qsizetype slash = it.key().lastIndexOf(u'/');
    sections[slash < 0 ? QString() : it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
  }
  QString out;
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    auto values = it.value();
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
      return valueRank(a.first) < valueRank(b.first);
    });
    // A blank line separates sections; none goes before the first one.
    if (!out.isEmpty()) out += u'\n';
    if (!it.key().isEmpty()) out += u'[' + percentEncode(it.key(), false) + QStringLiteral("]\n");
    for (const auto& [name, value] : values)
      out += percentEncode(name, true) + u'=' + formatValue(value) + u'\n';
  }
  const QByteArray bytes = out.toUtf8();
  // A short write counts as failure, and save() sees it through QSettings' status.
  return device.write(bytes) == bytes.size();
}

// The format is registered on the first call, and every later QSettings reuses that handle.
QSettings::Format iniFormat() {
  static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readIni, writeIni);
  return format;
}

QString defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quillet.ini");
}

// A file that cannot be opened, including one that does not exist, is not counted as damaged. Only
// readable text that readIni rejects counts.
bool damaged(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QSettings::SettingsMap ignored;
  return !readIni(file, ignored);
}

}  // namespace

SettingsStore::SettingsStore(QString path) : path_(path.isEmpty() ? defaultPath() : std::move(path)) {}

SavedChoices SettingsStore::load(const QString& caption) const {
  if (!QFileInfo::exists(path_)) return {};
  QSettings s(path_, iniFormat());
  if (s.status() != QSettings::NoError) return {};
  s.beginGroup(keyPath(caption));
  if (!s.childKeys().isEmpty()) return readChoices(s);
  s.endGroup();
  s.beginGroup(rootPath());
  // The prefix "Korvale/Tessaly/" is cut off, so the escaped caption level is compared with the
  // child group names.
  const QString earlier = newestEarlierCaption(keyPath(caption).mid(rootPath().size() + 1), s.childGroups());
  if (earlier.isEmpty()) return {};
  s.beginGroup(earlier);
  return readChoices(s);
}

bool SettingsStore::save(const QString& caption, const SavedChoices& values) const {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  if (damaged(path_)) {
    // Keep what could not be read aside and start a new file. (QSettings by itself would
    // either refuse to write or, from its cache, silently write over it.)
    const QString aside = path_ + QStringLiteral(".damaged");
    // QFile::rename does not overwrite, so an older ".damaged" copy is removed first.
    QFile::remove(aside);
    // If the damaged file cannot be moved aside, it is deleted so QSettings starts from an empty
    // file.
    if (!QFile::rename(path_, aside)) QFile::remove(path_);
  }
  // The other captions' groups are loaded here and written back unchanged; only this caption's
  // group gets new values.
  QSettings s(path_, iniFormat());
  s.beginGroup(keyPath(caption));
  writeChoices(s, values);
  s.endGroup();
  // sync() performs the write, so the status checked next includes a writeIni failure.
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace quillet::app
