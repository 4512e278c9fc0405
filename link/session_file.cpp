/*
 * Writes and reads the text session format: sessionHeader and formatSessionEvent produce lines
 * that parseSession turns back into SessionEvent values. SessionRecorder observes a port; each
 * callback builds one event and, holding m_, passes it to put, which appends it to the file at
 * once. After start, events are written only from the next Open through its Close. A write error
 * drops the file and keeps the message for failure().
 */
#include "link/session_file.h"

#include <cstdio>
#include <sstream>

#include "files/append_file.h"
#include "link/port_list.h"
#include "link/rfc2217.h"
#include "quillet/version.h"

namespace quillet::link {

namespace {

constexpr const char* kMagic = "quillet-session";

// For example, 1234567 µs formats as "1.234567".
std::string seconds(long long us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%06lld", us / 1000000, us % 1000000);
  return buf;
}

// Every parse error names the 1-based line where it occurred.
[[noreturn]] void bad(int line, const std::string& what) {
  throw SessionError("line " + std::to_string(line) + ": " + what);
}

// "12.345678" as microseconds.
long long parseSeconds(const std::string& text, int line) {
  // Accepts "12", "12." or "12.345678". The limits of nine whole digits and six fraction digits
  // keep the result within long long, and ".5" is rejected; "12.5" pads to "500000" and gives
  // 12500000 µs.
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  if (whole.empty() || whole.size() > 9 || !digits(whole) || frac.size() > 6 || !digits(frac))
    bad(line, "bad time \"" + text + "\"");
  frac.resize(6, '0');
  return std::stoll(whole) * 1000000 + std::stoll(frac);
}

// Takes whitespace-separated tokens of exactly two hex digits in either case, so "1" and "0x"
// fail. A line with no bytes fails too.
std::vector<std::uint8_t> parseBytes(std::istringstream& in, int line) {
  std::vector<std::uint8_t> bytes;
  for (std::string b; in >> b;) {
    unsigned v = 0;
    if (b.size() != 2 || std::sscanf(b.c_str(), "%2x", &v) != 1 || b.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      bad(line, "bad byte \"" + b + "\"");
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  if (bytes.empty()) bad(line, "no bytes");
  return bytes;
}

// Sets only the kind; all other fields keep their defaults.
SessionEvent event(SessionEvent::Kind kind) {
  SessionEvent e;
  e.kind = kind;
  return e;
}

}  // namespace

// The third line starts with '#', so parseSession skips it as a comment.
std::string sessionHeader(const std::string& program) {
  return std::string(kMagic) + " " + std::to_string(kSessionFormat) + "\nprogram " + program +
         "\n# seconds, event: open KIND PATH, baud N, dtr 0|1, purge, host BYTES (written), device BYTES (read), close\n";
}

std::string formatSessionEvent(const SessionEvent& e) {
  using K = SessionEvent::Kind;
  std::string s = seconds(e.us) + " ";
  switch (e.kind) {
    case K::Open: s += "open " + e.portKind + " " + e.path; break;
    case K::Baud: s += "baud " + std::to_string(e.baud); break;
    case K::Host: s += "host" + hexBytes(e.bytes.data(), e.bytes.size()); break;
    case K::Device: s += "device" + hexBytes(e.bytes.data(), e.bytes.size()); break;
    case K::Dtr: s += e.raised ? "dtr 1" : "dtr 0"; break;
    case K::Purge: s += "purge"; break;
    case K::Close: s += "close"; break;
  }
  return s + "\n";
}

// Throws SessionError at the first bad line. The first line must hold the magic word plus exactly
// this build's format, and a later "program" line replaces the program. Every other non-comment
// line is a time followed by an event word.
Session parseSession(const std::string& text) {
  using K = SessionEvent::Kind;
  Session session;
  std::istringstream lines(text);
  std::string l;
  int n = 0;
  const auto next = [&] {
    if (!std::getline(lines, l)) return false;
    ++n;
    // Dropping the CR lets files with CRLF line ends parse.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return true;
  };
  if (!next() || !l.starts_with(std::string(kMagic) + " ")) throw SessionError("not a Quillet session file");
  const std::string format = l.substr(std::string(kMagic).size() + 1);
  if (format != std::to_string(kSessionFormat))
    throw SessionError("session format " + format + ", this program reads format " + std::to_string(kSessionFormat));
  long long last = 0;
  while (next()) {
    if (l.empty() || l[0] == '#') continue;
    if (l.starts_with("program ")) {
      session.program = l.substr(8);
      continue;
    }
    std::istringstream in(l);
    std::string time, word;
    in >> time >> word;
    SessionEvent e;
    e.line = n;
    e.us = parseSeconds(time, n);
    // Equal times are allowed; only a decrease fails.
    if (e.us < last) bad(n, "time goes back");
    last = e.us;
    if (word == "open") {
      e.kind = K::Open;
      in >> e.portKind >> std::ws;
      std::getline(in, e.path);
      if (e.portKind.empty()) bad(n, "open without a port kind");
    } else if (word == "baud") {
      e.kind = K::Baud;
      long long baud = 0;
      // The range is checked while the value is a long long, before it is narrowed to 32 bits.
      if (!(in >> baud) || baud <= 0 || baud > 100000000) bad(n, "bad baud rate");
      e.baud = static_cast<std::uint32_t>(baud);
    } else if (word == "host" || word == "device") {
      e.kind = word == "host" ? K::Host : K::Device;
      e.bytes = parseBytes(in, n);
    } else if (word == "dtr") {
      e.kind = K::Dtr;
      std::string level;
      in >> level;
      if (level != "0" && level != "1") bad(n, "dtr needs 0 or 1");
      e.raised = level == "1";
    } else if (word == "purge") {
      e.kind = K::Purge;
    } else if (word == "close") {
      e.kind = K::Close;
    } else {
      bad(n, "unknown event \"" + word + "\"");
    }
    session.events.push_back(std::move(e));
  }
  return session;
}

// Network names are tested first, then paths under announceDir().
std::string portKindOf(const std::string& path) {
  if (isNetworkPortName(path)) return "network";
  const std::string dir = announceDir() + "/";
  if (path.starts_with(dir)) return "simulator";
  return "serial";
}

std::string programName(const std::string& face) { return face + " " + QUILLET_VERSION; }

SessionRecorder::SessionRecorder(std::string program) : program_(std::move(program)) {}

SessionRecorder::~SessionRecorder() = default;

// The file is created before locking, so a throw leaves any current recording as it was. Clearing
// attached_ means a port that is already open is not recorded until it opens again.
void SessionRecorder::start(const std::string& path) {
  auto file = std::make_unique<files::AppendFile>(path, sessionHeader(program_));
  std::lock_guard lock(m_);
  file_ = std::move(file);
  startUs_ = observerClockUs();
  lastUs_ = 0;
  attached_ = false;
  failure_.clear();
}

void SessionRecorder::stop() {
  std::lock_guard lock(m_);
  file_.reset();
  attached_ = false;
}

bool SessionRecorder::recording() const {
  std::lock_guard lock(m_);
  return file_ != nullptr;
}

std::string SessionRecorder::failure() const {
  std::lock_guard lock(m_);
  return failure_;
}

// Open sets attached_ before the check, so the Open line itself is written; Close clears it
// afterwards, so the Close line is written as well.
void SessionRecorder::put(SessionEvent e, long long atUs) {
  if (!file_) return;
  if (e.kind == SessionEvent::Kind::Open) attached_ = true;
  if (!attached_) return;
  if (e.kind == SessionEvent::Kind::Close) attached_ = false;
  // A short read is stamped when it began, which may be before events written meanwhile by
  // another thread; the file keeps the order in which things completed.
  e.us = lastUs_ = std::max(lastUs_, atUs - startUs_);
  try {
    file_->append(formatSessionEvent(e));
  } catch (const files::FileError& err) {
    failure_ = err.what();
    file_.reset();
    attached_ = false;
  }
}

void SessionRecorder::opened(const std::string& path) {
  SessionEvent e = event(SessionEvent::Kind::Open);
  e.portKind = portKindOf(path);
  e.path = path;
  std::lock_guard lock(m_);
  put(std::move(e), observerClockUs());
}

void SessionRecorder::closed(const std::string&) {
  std::lock_guard lock(m_);
  put(event(SessionEvent::Kind::Close), observerClockUs());
}

void SessionRecorder::configured(const LineSettings& line, bool ok) {
  // A failed configure leaves no line; only the baud rate of a successful one is kept.
  if (!ok) return;
  std::lock_guard lock(m_);
  SessionEvent e = event(SessionEvent::Kind::Baud);
  e.baud = line.baud;
  put(std::move(e), observerClockUs());
}

void SessionRecorder::read(const std::uint8_t* bytes, std::size_t got, std::size_t asked, long long startUs) {
  if (got == 0) return;
  // A short read ended by its timeout: the bytes were there by then, perhaps long before.
  const long long at = got < asked ? startUs : observerClockUs();
  SessionEvent e = event(SessionEvent::Kind::Device);
  e.bytes.assign(bytes, bytes + got);
  std::lock_guard lock(m_);
  put(std::move(e), at);
}

// Records the done bytes actually written, not the n requested, and nothing when none were
// written.
void SessionRecorder::written(const std::uint8_t* bytes, std::size_t, std::size_t done) {
  if (done == 0) return;
  SessionEvent e = event(SessionEvent::Kind::Host);
  e.bytes.assign(bytes, bytes + done);
  std::lock_guard lock(m_);
  put(std::move(e), observerClockUs());
}

void SessionRecorder::dtr(bool raised) {
  std::lock_guard lock(m_);
  SessionEvent e = event(SessionEvent::Kind::Dtr);
  e.raised = raised;
  put(std::move(e), observerClockUs());
}

void SessionRecorder::purged() {
  std::lock_guard lock(m_);
  put(event(SessionEvent::Kind::Purge), observerClockUs());
}

}  // namespace quillet::link
