// What the command line needs of the operating system; one file per system in posix/, win32/.
#pragma once

#include <functional>

namespace quillet::cli {

// Takes over Ctrl+C and the termination request. Call before any thread starts: afterwards
// onSignal runs on a thread of its own, with the number of requests so far (1, 2, ...).
void watchStopSignals(std::function<void(int count)> onSignal);

bool stderrIsTerminal();
// The width of the terminal on stderr in columns; 0 when it cannot be told.
int stderrColumns();

}  // namespace quillet::cli
