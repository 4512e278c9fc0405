// Watching a port: a wrapper that tells an observer of every open, write, read, purge, DTR
// change and timeout change, and two observers: the wire trace for diagnosis (one
// human-readable line each, QUILLET_TRACE) and the session record (link/session_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "link/port.h"

namespace quillet::link {

// What a watched port did, told after the inner port did it. Calls may come from several
// threads (a reader thread reads while the window's thread lowers DTR); an observer locks.
class PortObserver {
 public:
  virtual ~PortObserver() = default;
  virtual void opened(const std::string& path) = 0;
  virtual void openFailed(const std::string& path, const std::string& reason) = 0;
  virtual void closed(const std::string& path) = 0;
  virtual void configured(const LineSettings& line, bool ok) = 0;
  virtual void timeoutsSet(const Timeouts& t, bool ok) = 0;
  // A read of up to `asked` bytes that began at startUs (observerClockUs()) gave these `got`.
  virtual void read(const std::uint8_t* bytes, std::size_t got, std::size_t asked, long long startUs) = 0;
  // A write of n bytes of which `done` went out.
  virtual void written(const std::uint8_t* bytes, std::size_t n, std::size_t done) = 0;
  virtual void dtr(bool raised) = 0;
  virtual void purged() = 0;
  virtual void interrupted() = 0;
};

// Microseconds of a steady clock, the time base of the observers.
long long observerClockUs();

// An opener whose ports report to observer, and which reports its opens and failed opens there.
PortOpener observedOpener(PortOpener inner, std::shared_ptr<PortObserver> observer);

class TraceSink final : public PortObserver {
 public:
  // Writes to stream (not closed here), or appends to the file at path.
  explicit TraceSink(std::FILE* stream);
  static std::shared_ptr<TraceSink> toFile(const std::string& path);
  ~TraceSink() override;
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // One line: seconds since the sink was made (microsecond steps), then text.
  void line(const std::string& text);

  void opened(const std::string& path) override;
  void openFailed(const std::string& path, const std::string& reason) override;
  void closed(const std::string& path) override;
  void configured(const LineSettings& line, bool ok) override;
  void timeoutsSet(const Timeouts& t, bool ok) override;
  void read(const std::uint8_t* bytes, std::size_t got, std::size_t asked, long long startUs) override;
  void written(const std::uint8_t* bytes, std::size_t n, std::size_t done) override;
  void dtr(bool raised) override;
  void purged() override;
  void interrupted() override;

 private:
  TraceSink(std::FILE* stream, bool owned);
  std::mutex m_;
  std::FILE* out_;
  bool owned_;
  long long startUs_;
};

// An opener whose ports write the wire trace to sink.
PortOpener tracedOpener(PortOpener inner, std::shared_ptr<TraceSink> sink);

// The sink QUILLET_TRACE asks for: unset, empty or "0" gives none; "1" gives stderr; anything
// else is a file path to append to (stderr, with a warning, when it cannot be opened).
std::shared_ptr<TraceSink> traceSinkFromEnvironment();

// inner itself when QUILLET_TRACE is off, so an untraced port costs nothing.
PortOpener withTraceFromEnvironment(PortOpener inner);

// Bytes as " 0A FF ..." (a space before each).
std::string hexBytes(const std::uint8_t* p, std::size_t n);

}  // namespace quillet::link
