// The window tests' ports on Windows: COM names, as the port list shows them, and a registry
// key the port watch looks at, under the test's settings key (removed with it). A new port
// shows there as a value, as in SERIALCOMM.
#include <windows.h>

#include "tests/app/window_fixture.h"

namespace quillet::testing {

namespace {

const QString kUser = QStringLiteral("HKEY_CURRENT_USER\\");

std::wstring userPath(const std::string& key) { return QString::fromStdString(key).mid(kUser.size()).toStdWString(); }

}  // namespace

std::string simulatedPortName() { return "COM9"; }

std::string sandboxWatchPlace(const QTemporaryDir&, const QString& settings) {
  const std::string key = (settings + QStringLiteral("\\Ports")).toStdString();
  // There before the watch starts, so that it is this key the watch opens and not a parent.
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, userPath(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(h);
  return key;
}

bool plantWatchedEntry(const std::string& place, const QString& name) {
  const std::wstring device = L"\\Device\\" + name.toStdWString();
  const std::wstring port = name.toStdWString();
  return RegSetKeyValueW(HKEY_CURRENT_USER, userPath(place).c_str(), device.c_str(), REG_SZ, port.c_str(),
                         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace quillet::testing
