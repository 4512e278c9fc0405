// The window tests' ports on POSIX: device nodes' names, and a folder the port watch looks at.
#include <QDir>
#include <QFile>

#include "tests/app/window_fixture.h"

namespace quillet::testing {

std::string simulatedPortName() { return "/dev/ttySIM0"; }

std::string sandboxWatchPlace(const QTemporaryDir& dir, const QString&) {
  QDir(dir.path()).mkdir(QStringLiteral("ports"));
  return dir.filePath(QStringLiteral("ports")).toStdString();
}

bool plantWatchedEntry(const std::string& place, const QString& name) {
  QFile entry(QString::fromStdString(place) + QLatin1Char('/') + name);
  return entry.open(QIODevice::WriteOnly);
}

}  // namespace quillet::testing
