// The choices kept in an INI file of our own format, on every system but Windows.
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

// ---- the file format -------------------------------------------------------------------
//
// Lines: blank, comment (';' or '#'), "[section]" or "name=value". A section is a QSettings
// group path; '%', '[', ']' and control characters in it are written as %XX, and so are
// '%', '=' and control characters in a name. A value is a quoted text with the escapes
// \\ \" \n \r \t \xHH, or a 32-bit integer in decimal. Anything else after '=' is kept as it
// stands (a value of no known kind) so that a save does not lose it. A line that fits none
// of these makes the file damaged.

bool needsPercent(QChar c, bool inName) {
  if (c == u'%' || c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  return inName ? c == u'=' : (c == u'[' || c == u']');
}

QString percentEncode(const QString& text, bool inName) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Blanks at either end of a name would be lost to the reader's trimming.
    const bool edgeBlank = inName && c == u' ' && (i == 0 || i == text.size() - 1);
    if (needsPercent(c, inName) || edgeBlank)
      out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    else
      out += c;
  }
  return out;
}

std::optional<QString> percentDecode(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    bool ok = false;
    const uint code = text.mid(i + 1, 2).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    out += QChar(static_cast<char16_t>(code));
    i += 2;
  }
  return out;
}

QString quote(const QString& text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': out += QStringLiteral("\\\\"); break;
      case '"': out += QStringLiteral("\\\""); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out + u'"';
}

std::optional<QString> unquote(const QString& text) {
  if (text.size() < 2 || !text.endsWith(u'"')) return std::nullopt;
  QString out;
  for (qsizetype i = 1; i < text.size() - 1; ++i) {
    const QChar c = text[i];
    if (c == u'"') return std::nullopt;  // a quote inside must be escaped
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++i >= text.size() - 1) return std::nullopt;
    switch (text[i].unicode()) {
      case '\\': out += u'\\'; break;
      case '"': out += u'"'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'x': {
        bool ok = false;
        const uint code = text.mid(i + 1, 2).toUInt(&ok, 16);
        if (!ok || i + 2 >= text.size() - 1) return std::nullopt;
        out += QChar(static_cast<char16_t>(code));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// A value as read: a text, a 32-bit integer, or (kept raw) something else.
QVariant parseValue(const QString& raw) {
  if (raw.startsWith(u'"')) {
    if (auto text = unquote(raw)) return *text;
    return {};  // broken quoting: damaged
  }
  static const QString digits = QStringLiteral("0123456789");
  const qsizetype start = raw.startsWith(u'-') ? 1 : 0;
  bool allDigits = raw.size() > start;
  for (qsizetype i = start; i < raw.size(); ++i) allDigits = allDigits && digits.contains(raw[i]);
  if (allDigits) {
    bool ok = false;
    const int n = raw.toInt(&ok);
    if (ok) return n;
  }
  return raw.toUtf8();  // no known kind
}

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

bool readIni(QIODevice& device, QSettings::SettingsMap& map) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(device.readAll());
  if (utf8.hasError()) return false;
  QString section;
  for (QString line : text.split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) return false;
      auto name = percentDecode(line.mid(1, line.size() - 2));
      if (!name) return false;
      section = *name;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) return false;
    auto name = percentDecode(line.left(eq).trimmed());
    if (!name || name->isEmpty() || name->contains(u'/')) return false;
    const QVariant value = parseValue(line.mid(eq + 1).trimmed());
    if (!value.isValid()) return false;
    map.insert(section.isEmpty() ? *name : section + u'/' + *name, value);
  }
  return true;
}

int valueRank(const QString& name) {
  for (std::size_t i = 0; i < kValueOrder.size(); ++i)
    if (name == QLatin1String(kValueOrder[i])) return static_cast<int>(i);
  return static_cast<int>(kValueOrder.size());
}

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
    if (!out.isEmpty()) out += u'\n';
    if (!it.key().isEmpty()) out += u'[' + percentEncode(it.key(), false) + QStringLiteral("]\n");
    for (const auto& [name, value] : values)
      out += percentEncode(name, true) + u'=' + formatValue(value) + u'\n';
  }
  const QByteArray bytes = out.toUtf8();
  return device.write(bytes) == bytes.size();
}

QSettings::Format iniFormat() {
  static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readIni, writeIni);
  return format;
}

QString defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quillet.ini");
}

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
    QFile::remove(aside);
    if (!QFile::rename(path_, aside)) QFile::remove(path_);
  }
  QSettings s(path_, iniFormat());
  s.beginGroup(keyPath(caption));
  writeChoices(s, values);
  s.endGroup();
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace quillet::app
