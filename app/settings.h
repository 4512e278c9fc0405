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

  // Reads the values under the caption's key; all missing when the file or the key is
  // missing or the file is damaged.
  SavedChoices load(const QString& caption) const;

  // Writes the values that are present, creating the file and the key as needed. The file
  // is replaced whole or not at all. False when it could not be written.
  bool save(const QString& caption, const SavedChoices& values) const;

 private:
  QString path_;
};

}  // namespace quillet::app
