// Session files as tessaly-sim --replay reads them: any text reads as a session or as a
// SessionError that names the line; a session read writes back to text that reads as the
// same events; and the replay of a session, with the host doing just what its recorded host
// did, serves every byte the device sent then and never diverges.
#include <string>
#include <vector>

#include "link/session_file.h"
#include "sim/replay_device.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;
using link::SessionEvent;

namespace {

bool sameEvents(const link::Session& a, const link::Session& b) {
  if (a.program != b.program || a.events.size() != b.events.size()) return false;
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    const SessionEvent& x = a.events[i];
    const SessionEvent& y = b.events[i];
    if (x.kind != y.kind || x.us != y.us || x.bytes != y.bytes || x.raised != y.raised || x.baud != y.baud ||
        x.portKind != y.portKind || x.path != y.path)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  link::Session session;
  try {
    session = link::parseSession(text);
  } catch (const link::SessionError& e) {
    if (std::string(e.what()).empty()) fuzz::broken("a session error without a message");
    return 0;
  }

  std::string again = link::sessionHeader(session.program);
  for (const auto& e : session.events) again += link::formatSessionEvent(e);
  try {
    if (!sameEvents(link::parseSession(again), session)) fuzz::broken("the session written back reads otherwise");
  } catch (const link::SessionError& e) {
    fuzz::broken(std::string("the session written back does not read: ") + e.what());
  }

  // The recorded host again, at its recorded times (milliseconds, as the device counts them).
  std::vector<std::string> said;
  sim::ReplayDevice device(session, true, [&](const std::string& line) { said.push_back(line); });
  std::vector<std::uint8_t> sent, recorded;
  bool level = false;
  const auto collect = [&](std::int64_t nowMs) {
    device.advance(nowMs);
    std::uint8_t buf[256];
    for (std::size_t n; (n = device.take(buf, sizeof buf)) > 0;) sent.insert(sent.end(), buf, buf + n);
  };
  const auto dtr = [&](bool raised, std::int64_t nowMs) {
    if (raised == level) return;  // a pty shows no call that leaves the level as it was
    level = raised;
    device.setDtr(raised, nowMs);
  };
  using K = SessionEvent::Kind;
  for (const auto& e : session.events) {
    const std::int64_t now = e.us / 1000;
    switch (e.kind) {
      case K::Open: dtr(true, now); break;
      case K::Close: dtr(false, now); break;
      case K::Dtr: dtr(e.raised, now); break;
      case K::Purge: device.hostPurge(now); break;
      case K::Host: device.hostWrite(e.bytes.data(), e.bytes.size(), now); break;
      case K::Device: recorded.insert(recorded.end(), e.bytes.begin(), e.bytes.end()); break;
      case K::Baud: break;
    }
    collect(now);
  }
  if (device.diverged()) fuzz::broken("the replay diverged from its own session: " + (said.empty() ? "" : said.back()));
  if (sent != recorded)
    fuzz::broken("the replay served " + std::to_string(sent.size()) + " bytes of the " + std::to_string(recorded.size()) +
                 " recorded");
  return 0;
}
