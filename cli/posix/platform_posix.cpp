#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

#include "cli/platform.h"

namespace quillet::cli {

void watchStopSignals(std::function<void(int count)> onSignal) {
  // Blocked here, so every thread started later inherits the block and only the watcher
  // takes the signals, outside any signal handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    for (int count = 1;; ++count) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) return;
      onSignal(count);
    }
  }).detach();
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int stderrColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace quillet::cli
