// The window tests' settings on Windows: a registry key of the test's own under
// HKEY_CURRENT_USER, shown and written in the INI file's notation so the same assertions
// hold: a REG_SZ reads as "text", a REG_DWORD as plain digits, each key under
// Korvale\Tessaly as a [Korvale/Tessaly/<caption>] section.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "tests/app/window_fixture.h"

namespace quillet::testing {

namespace {

const QString kUser = QStringLiteral("HKEY_CURRENT_USER\\");

std::wstring userPath(const QString& path) { return path.mid(kUser.size()).toStdWString(); }

}  // namespace

QString sandboxSettingsPath(const QTemporaryDir& dir) {
  return kUser + QStringLiteral("Software\\QuilletTest-%1-%2")
                     .arg(GetCurrentProcessId())
                     .arg(QFileInfo(dir.path()).fileName());
}

QByteArray readSandboxSettings(const QString& path) {
  QByteArray text;
  const QSettings root(path + QStringLiteral("\\Korvale\\Tessaly"), QSettings::NativeFormat);
  for (const QString& caption : root.childGroups()) {
    text += "[Korvale/Tessaly/" + caption.toUtf8() + "]\n";
    const std::wstring key = userPath(path) + L"\\Korvale\\Tessaly\\" + caption.toStdWString();
    const QSettings values(path + QStringLiteral("\\Korvale\\Tessaly\\") + caption, QSettings::NativeFormat);
    for (const QString& name : values.childKeys()) {
      DWORD type = REG_NONE;
      BYTE data[4096] = {};
      DWORD size = sizeof data;
      if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.toStdWString().c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                       &type, data, &size) != ERROR_SUCCESS)
        continue;
      if (type == REG_SZ)
        text += name.toUtf8() + "=\"" + QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data)).toUtf8() + "\"\n";
      else if (type == REG_DWORD)
        text += name.toUtf8() + "=" + QByteArray::number(*reinterpret_cast<const DWORD*>(data)) + "\n";
      else
        text += name.toUtf8() + "=<type " + QByteArray::number(static_cast<qulonglong>(type)) + ">\n";
    }
  }
  return text;
}

bool writeSandboxSettings(const QString& path, const QByteArray& text) {
  static const QRegularExpression section(QStringLiteral("^\\[Korvale/Tessaly/(.+)\\]$"));
  static const QRegularExpression quoted(QStringLiteral("^([^=]+)=\"(.*)\"$"));
  static const QRegularExpression number(QStringLiteral("^([^=]+)=([0-9]+)$"));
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
      const DWORD v = n.captured(2).toULong();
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
