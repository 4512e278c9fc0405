// Ctrl+C and the termination request in quillet-cli: which connections a request wakes, and
// what a run's stop handshake waits on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillet::link {
class Connection;
}

namespace quillet::cli {

class TerminalFace;

// Ctrl+C and the termination request. In a run the first one stops it through the stop
// handshake; any other ends the operation at once: the port is woken, every later read and
// wait comes back empty, and the command closes the port and leaves.
struct SignalState {
  std::mutex m;
  std::condition_variable cv;
  bool stopAsked = false;
  std::atomic<bool> inRun{false};
  std::atomic<bool> interrupted{false};
  std::vector<link::Connection*> conns;  // every open connection (several with -p given more than once); under m
  std::vector<TerminalFace*> faces;      // the faces of those that have one; under m
};

// The one state, for the commands that wait on it (a run's stop handshake) or ask it.
SignalState& signals();

// Call first in main(): takes over Ctrl+C and the termination request before any thread.
void installSignalWatch();
// A connection that Ctrl+C wakes (abort()) from now until unwatched; with none watched, Ctrl+C
// ends the program at once.
void watchConnection(link::Connection& c, TerminalFace* face = nullptr);
void unwatchConnection(link::Connection& c, TerminalFace* face = nullptr);
// Ctrl+C or the termination request came (outside a run's stop handshake).
bool interruptRequested();

}  // namespace quillet::cli
