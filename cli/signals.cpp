#include "cli/signals.h"

#include <cstdlib>

#include "cli/commands.h"
#include "cli/platform.h"
#include "cli/terminal_face.h"
#include "link/connection.h"

namespace quillet::cli {

SignalState& signals() {
  static SignalState s;
  return s;
}

namespace {

void onSignal(int count) {
  SignalState& s = signals();
  std::lock_guard lock(s.m);
  s.stopAsked = true;
  s.cv.notify_all();
  if (s.inRun && count == 1) return;
  s.interrupted = true;
  // What the operations log from here comes of the abort, not of the device.
  for (TerminalFace* f : s.faces) f->muteOperation();
  for (link::Connection* c : s.conns) c->abort();
  if (s.conns.empty()) std::_Exit(kInterrupted);  // nothing open, nothing half-written
}

}  // namespace

void installSignalWatch() { watchStopSignals(onSignal); }

void watchConnection(link::Connection& c, TerminalFace* face) {
  std::lock_guard lock(signals().m);
  signals().conns.push_back(&c);
  if (face) signals().faces.push_back(face);
  if (signals().interrupted) c.abort();  // came after the request: ends at once too
}

void unwatchConnection(link::Connection& c, TerminalFace* face) {
  std::lock_guard lock(signals().m);
  std::erase(signals().conns, &c);
  std::erase(signals().faces, face);
}

bool interruptRequested() { return signals().interrupted; }

}  // namespace quillet::cli
