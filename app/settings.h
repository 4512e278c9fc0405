// The choices the window keeps between runs: a per-user INI file read and written through
// QSettings (posix/settings_ini.cpp), holding the key path Korvale/Tessaly/<window caption> as
// one section. On Windows the same values live in the registry instead (win32/settings_win32.cpp).
//
//   [Korvale/Tessaly/Quillet v0.1 by www.korvale.example]
//   Com port="/dev/ttyUSB0"
//   Baudrate=1
//   ...
//
// Values keep their kind as the registry does: a text is written in quotes, an integer as
// plain digits. A value of another kind reads as missing; a damaged file reads as empty and
// is set aside (not overwritten in place) by the next save.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace quillet::app {

// The eight saved values; empty means missing.
struct SavedChoices {
  std::optional<QString> comPort;   // "Com port": displayed text of the port list
  std::optional<int> baudrate;      // "Baudrate": item index of cbBaud
  std::optional<int> eeFamily;      // "EE family"
  std::optional<int> eeModel;       // "EE model"
  std::optional<int> debugMode;     // "Debug mode": item index of rgDebug
  std::optional<int> top;           // "Top"
  std::optional<int> left;          // "Left"
  std::optional<int> minimized;     // "Minimized": 0 or 1
  std::optional<QString> remotePorts;  // "Remote ports": rfc2217:// names, one a line

  bool operator==(const SavedChoices&) const = default;
};

class SettingsStore {
 public:
  // An empty path means the per-user file: <config folder>/quillet.ini, where the config
  // folder follows XDG_CONFIG_HOME. (On Windows: the registry key the values go under,
  // HKEY_CURRENT_USER\Software by default.)
  explicit SettingsStore(QString path = {});

  const QString& path() const { return path_; }

  // The key path for a caption. The caption stays one level whatever it holds: '/', '\'
  // and '%' in it are written as %2F, %5C and %25.
  static QString keyPath(const QString& caption);
  // The key that holds every caption's key (keyPath less its last level).
  static QString rootPath() { return QStringLiteral("Korvale/Tessaly"); }

  // Reads the values under the caption's key. While that key holds none (the first run of a
  // new version), reads those of the newest earlier version instead, so an upgrade keeps the
  // user's choices; the next save writes them under the new key, and from then on that key is
  // read. All missing when there is neither, or the file is damaged.
  SavedChoices load(const QString& caption) const;

  // The caption's version: the number after a " v" ("Quillet v0.1 by ..." -> 0.1). Of `others`,
  // the one that is the same caption with an earlier version, the newest of them; empty when
  // none is. Works as well on key levels as keyPath writes them.
  static QString newestEarlierCaption(const QString& caption, const QStringList& others);

  // Writes the values that are present, creating the file and the key as needed. The file
  // is replaced whole or not at all. False when it could not be written.
  bool save(const QString& caption, const SavedChoices& values) const;

 private:
  QString path_;
};

}  // namespace quillet::app
