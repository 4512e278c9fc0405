#include <windows.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "cli/platform.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

std::function<void(int)>& handler() {
  static std::function<void(int)> h;
  return h;
}

// Windows runs console control handlers on a thread of their own.
BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  static std::mutex m;
  static int count = 0;
  int now = 0;
  {
    std::lock_guard lock(m);
    now = ++count;
  }
  if (handler()) handler()(now);
  return TRUE;
}

}  // namespace

void watchStopSignals(std::function<void(int count)> onSignal) {
  handler() = std::move(onSignal);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int stderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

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
    DWORD dataLen = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;
    data[dataLen] = '\0';
    if (portName != data) continue;
    const std::string driver(name, nameLen);
    for (const char* usb : {"USB", "VCP", "Silabser", "slabser", "CH34", "cdcacm"})
      if (driver.find(usb) != std::string::npos) kind = PortKind::Usb;
    break;
  }
  RegCloseKey(key);
  return kind;
}

}  // namespace quillet::cli
