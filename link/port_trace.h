// A wire trace for diagnosis: every open, write, read, purge, DTR change and timeout change
// of a port, with a timestamp and the bytes in hex, one line each.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "link/port.h"

namespace quillet::link {

class TraceSink {
 public:
  // Writes to stream (not closed here), or appends to the file at path.
  explicit TraceSink(std::FILE* stream);
  static std::shared_ptr<TraceSink> toFile(const std::string& path);
  ~TraceSink();
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // One line: seconds since the sink was made (microsecond steps), then text.
  void line(const std::string& text);

 private:
  TraceSink(std::FILE* stream, bool owned);
  std::mutex m_;
  std::FILE* out_;
  bool owned_;
  long long startUs_;
};

// An opener whose ports report to sink, and which reports its opens and failed opens there.
PortOpener tracedOpener(PortOpener inner, std::shared_ptr<TraceSink> sink);

// The sink QUILLET_TRACE asks for: unset, empty or "0" gives none; "1" gives stderr; anything
// else is a file path to append to (stderr, with a warning, when it cannot be opened).
std::shared_ptr<TraceSink> traceSinkFromEnvironment();

// inner itself when QUILLET_TRACE is off, so an untraced port costs nothing.
PortOpener withTraceFromEnvironment(PortOpener inner);

}  // namespace quillet::link
