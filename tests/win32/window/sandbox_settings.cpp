// The window tests' settings on Windows: a registry key of the test's own under
// HKEY_CURRENT_USER, shown and written in the INI file's notation so the same assertions
// hold: a REG_SZ reads as "text", a REG_DWORD as a signed number (as the window reads it),
// each key under Korvale\Tessaly as a [Korvale/Tessaly/<caption>] section. The registry keeps
// no order of its own worth showing (Wine lists values by name), so they are shown in the
// order the window writes them, others after. What a DWORD cannot hold (a number beyond 32
// bits, a value of neither kind) cannot be written.
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "tests/app/window_fixture.h"

namespace quillet::testing {

namespace {

const QString kUser = QStringLiteral("HKEY_CURRENT_USER\\");
// The window's values in the order it writes them.
const QByteArrayList kWritten = {"Com port", "Baudrate", "EE family", "EE model", "Debug mode",
                                 "Top",      "Left",     "Minimized", "Remote ports"};

std::wstring userPath(const QString& path) { return path.mid(kUser.size()).toStdWString(); }

}  // namespace

QString sandboxSettingsPath(const QTemporaryDir& dir) {
  return kUser + QStringLiteral("Software\\QuilletTest-%1-%2")
                     .arg(GetCurrentProcessId())
                     .arg(QFileInfo(dir.path()).fileName());
}

bool sandboxSettingsAreAFile() { return false; }

QByteArray readSandboxSettings(const QString& path) {
  QByteArray text;
  const QSettings root(path + QStringLiteral("\\Korvale\\Tessaly"), QSettings::NativeFormat);
  for (const QString& caption : root.childGroups()) {
    text += "[Korvale/Tessaly/" + caption.toUtf8() + "]\n";
    const std::wstring name = userPath(path) + L"\\Korvale\\Tessaly\\" + caption.toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::vector<std::pair<qsizetype, QByteArray>> lines;  // (place in kWritten, line)
    for (DWORD i = 0;; ++i) {
      wchar_t valueName[256] = {};
      DWORD nameSize = 256;
      DWORD type = REG_NONE;
      BYTE data[4096] = {};
      DWORD size = sizeof data;
      if (RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
      const QByteArray n = QString::fromWCharArray(valueName, static_cast<qsizetype>(nameSize)).toUtf8();
      QByteArray line;
      if (type == REG_SZ)
        line = n + "=\"" + QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data)).toUtf8() + "\"\n";
      else if (type == REG_DWORD)
        line = n + "=" + QByteArray::number(*reinterpret_cast<const qint32*>(data)) + "\n";
      else
        line = n + "=<type " + QByteArray::number(static_cast<qulonglong>(type)) + ">\n";
      const qsizetype place = kWritten.indexOf(n);
      lines.emplace_back(place < 0 ? kWritten.size() : place, line);
    }
    RegCloseKey(key);
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, line] : lines) text += line;
  }
  return text;
}

bool writeSandboxSettings(const QString& path, const QByteArray& text) {
  static const QRegularExpression section(QStringLiteral("^\\[Korvale/Tessaly/(.+)\\]$"));
  static const QRegularExpression quoted(QStringLiteral("^([^=]+)=\"(.*)\"$"));
  static const QRegularExpression number(QStringLiteral("^([^=]+)=(-?[0-9]+)$"));
  std::wstring key;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    if (const auto m = section.match(line); m.hasMatch()) {
      key = userPath(path) + L"\\Korvale\\Tessaly\\" + m.captured(1).toStdWString();
    } else if (const auto q = quoted.match(line); q.hasMatch() && !key.empty()) {
      const std::wstring value = q.captured(2).toStdWString();
      if (RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), q.captured(1).toStdWString().c_str(), REG_SZ,
                          value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return false;
    } else if (const auto n = number.match(line); n.hasMatch() && !key.empty()) {
      bool fits = false;
      const qint32 signedValue = n.captured(2).toInt(&fits);
      if (!fits) return false;  // beyond 32 bits
      const DWORD v = static_cast<DWORD>(signedValue);
      if (RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), n.captured(1).toStdWString().c_str(), REG_DWORD, &v,
                          sizeof v) != ERROR_SUCCESS)
        return false;
    } else {
      return false;  // nothing else has a place in the registry
    }
  }
  return true;
}

void removeSandboxSettings(const QString& path) { RegDeleteTreeW(HKEY_CURRENT_USER, userPath(path).c_str()); }

}  // namespace quillet::testing
