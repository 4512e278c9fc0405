// The port list on Win32: the values of the SERIALCOMM key, each a name such as COM3.
#include <windows.h>

#include "files/win32/win32_text.h"
#include "link/port_list.h"
#include "link/rfc2217.h"
#include "link/win32/registry_keys.h"

namespace quillet::link {

namespace win32 {

std::optional<KeyName> parseKeyName(const std::string& name) {
  static const std::pair<const char*, HKEY> roots[] = {{"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                                                       {"HKLM\\", HKEY_LOCAL_MACHINE},
                                                       {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
                                                       {"HKCU\\", HKEY_CURRENT_USER}};
  for (const auto& [prefix, root] : roots) {
    const std::string p = prefix;
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0)
      return KeyName{root, quillet::win32::widen(name.substr(p.size()))};
  }
  return std::nullopt;
}

std::vector<std::string> portsFromKey(const KeyName& key) {
  std::vector<std::string> ports;
  HKEY h = nullptr;
  if (RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return ports;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                       nullptr, nullptr) == ERROR_SUCCESS) {
    std::wstring name(longestName + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
      DWORD nameLen = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      if (RegEnumValueW(h, i, name.data(), &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                        &dataBytes) != ERROR_SUCCESS)
        continue;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      std::wstring text(data.data(), dataBytes / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      ports.push_back(quillet::win32::narrow(text));
    }
  }
  RegCloseKey(h);
  return ports;
}

}  // namespace win32

std::vector<std::string> listPorts() { return win32::portsFromKey(*win32::parseKeyName(win32::kSerialCommKey)); }

// No simulator announces ports here: a simulated device shows up as a COM port of its own.
std::string announceDir() { return {}; }
bool makeAnnounceDir() { return false; }

std::string devicePathFor(const std::string& portName) {
  // A network port is opened by its name, not as a device.
  return isNetworkPortName(portName) ? portName : "\\\\.\\" + portName;
}

}  // namespace quillet::link
