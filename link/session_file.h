// A recorded session: what the host wrote and what it read from the device, with DTR changes
// and purges, each with its time, as text that can be read by eye and replayed
// (tessaly-sim --replay). One event a line:
//
//   quillet-session 1                      format, always the first line
//   program quillet-cli 0.1                who recorded it
//   # text                                 a comment (so are blank lines)
//   0.000000 open simulator /dev/pts/3     a port opened: kind (serial, simulator, network), path
//   0.000120 baud 4000000                  its line rate
//   0.000200 dtr 1                         DTR raised (0: lowered)
//   0.105300 device 24                     bytes one read of the host got from the device
//   0.365000 purge                         both queues discarded
//   0.365100 host 01 81 81                 bytes the host wrote
//   1.002000 close                         the port closed
//
// Times are seconds since the recording started. A device line carries the time its read
// came back; for a read that came back short (its timeout ran out) the time it began, when
// the host was already waiting for those bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/port_trace.h"

namespace quillet::files {
class AppendFile;
}

namespace quillet::link {

inline constexpr int kSessionFormat = 1;

struct SessionEvent {
  enum class Kind { Open, Baud, Host, Device, Dtr, Purge, Close };
  Kind kind = Kind::Host;
  long long us = 0;                 // since the recording started
  std::vector<std::uint8_t> bytes;  // Host, Device
  bool raised = false;              // Dtr
  std::uint32_t baud = 0;           // Baud
  std::string portKind;             // Open
  std::string path;                 // Open
  int line = 0;                     // where a parsed event stood in its file
};

struct Session {
  std::string program;
  std::vector<SessionEvent> events;
};

// A file that is no session, or a line that does not parse; what() names the line.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first lines of a session file.
std::string sessionHeader(const std::string& program);
// One event as its line, with the line end.
std::string formatSessionEvent(const SessionEvent& e);
// Throws SessionError.
Session parseSession(const std::string& text);

// "simulator" for a port a tessaly-sim announces, "network" for rfc2217://, else "serial".
std::string portKindOf(const std::string& path);

// This build's name and version for the header ("quillet-cli 0.1").
std::string programName(const std::string& face);

// Records the sessions of the ports it observes into a file, from the next port that opens
// after start() until stop(). Every event is written as it happens, so a crash keeps them.
class SessionRecorder final : public PortObserver {
 public:
  explicit SessionRecorder(std::string program);
  ~SessionRecorder() override;

  // Starts a new file at path (ending a recording in progress). Throws files::FileError.
  void start(const std::string& path);
  void stop();
  bool recording() const;
  // Why the recording stopped by itself (a write error), or empty.
  std::string failure() const;

  void opened(const std::string& path) override;
  void openFailed(const std::string&, const std::string&) override {}
  void closed(const std::string& path) override;
  void configured(const LineSettings& line, bool ok) override;
  void timeoutsSet(const Timeouts&, bool) override {}
  void read(const std::uint8_t* bytes, std::size_t got, std::size_t asked, long long startUs) override;
  void written(const std::uint8_t* bytes, std::size_t n, std::size_t done) override;
  void dtr(bool raised) override;
  void purged() override;
  void interrupted() override {}

 private:
  // Under m_: writes e when a port is attached (or e opens one).
  void put(SessionEvent e, long long atUs);

  mutable std::mutex m_;
  std::string program_;
  std::unique_ptr<files::AppendFile> file_;
  long long startUs_ = 0;
  long long lastUs_ = 0;
  bool attached_ = false;  // the port now open opened while recording
  std::string failure_;
};

}  // namespace quillet::link
