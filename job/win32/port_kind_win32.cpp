/*
 * Tells on Windows whether a port is a simulator, a USB serial adapter or another port. A path
 * under the announce directory is a simulator; otherwise the registry's SERIALCOMM map is searched
 * for a value whose data equals the port name, and its value name is matched against USB driver
 * markers.
 */
#include <windows.h>

#include <filesystem>

#include "job/ports.h"
#include "link/port_list.h"

namespace quillet::job {

PortKind portKind(const std::string& portName) {
  if (std::filesystem::path(portName).parent_path() == std::filesystem::path(link::announceDir()))
    return PortKind::Simulator;
  // The system's port list names each port's driver: USB adapters' drivers say so.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return PortKind::Other;
  PortKind kind = PortKind::Other;
  for (DWORD i = 0;; ++i) {
    char name[256];
    char data[256];
    DWORD nameLen = sizeof name;
    // One byte is held back so the data can be null-terminated at dataLen below.
    DWORD dataLen = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;
    data[dataLen] = '\0';
    if (portName != data) continue;
    // nameLen now holds the length the enumeration returned.
    const std::string driver(name, nameLen);
    for (const char* usb : {"USB", "VCP", "Silabser", "slabser", "CH34", "cdcacm"})
      if (driver.find(usb) != std::string::npos) kind = PortKind::Usb;
    break;
  }
  RegCloseKey(key);
  return kind;
}

}  // namespace quillet::job
