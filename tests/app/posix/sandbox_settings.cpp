// The window tests' settings on POSIX: the INI file itself, in the test's folder.
#include <QFile>

#include "tests/app/window_fixture.h"

namespace quillet::testing {

bool sandboxSettingsAreAFile() { return true; }

QString sandboxSettingsPath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("quillet.ini")); }

QByteArray readSandboxSettings(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeSandboxSettings(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

void removeSandboxSettings(const QString&) {}  // goes with the folder

}  // namespace quillet::testing
