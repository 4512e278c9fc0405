/*
 * The Windows side of the console. Ctrl+C, Ctrl+Break and closing the console reach the callback
 * stored by watchStopSignals, together with a running count of such events. It also reports
 * whether stderr is a console and how wide that console is.
 */
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <mutex>

#include "cli/platform.h"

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
    // The count starts at 1 for the first event and is taken under the mutex.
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
  // This is the width of the visible window, not of the buffer: Left 0 and Right 79 give 80. The
  // result is 0 when stderr is not a console.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace quillet::cli
