// The simulated firmware served in real time on a pseudo-terminal, for the real termios code
// of the host (tessaly-sim).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/firmware.h"

namespace quillet::sim {

// Owns the pty pair. The host opens the slave like any serial port; the device model (the
// firmware, or a recorded session played back) sees the master side.
//
// A pty has no DTR line, so the levels come from elsewhere:
// - each open and close of the slave's device node, reported in order by inotify: the host
//   opening the port raises DTR, the last close lowers it (POLLHUP on the master would miss
//   a close followed at once by an open);
// - while the port is open, the host's setDtr() stops and restarts the slave's output
//   (TCOOFF / TCOON), which the master sees in packet mode as TIOCPKT_STOP / TIOCPKT_START.
// The host's purges show up as TIOCPKT_FLUSHREAD / TIOCPKT_FLUSHWRITE.
//
// The slave keeps its state between opens (unread input, stopped output, TIOCEXCL), so the
// server holds a slave descriptor of its own and resets that state after the last close.
class PtyServer {
 public:
  explicit PtyServer(DeviceModel& fw) : fw_(fw) {}
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pty pair and starts watching the slave. False (with the reason) on failure.
  bool open(std::string* error);
  const std::string& slavePath() const { return slavePath_; }

  // Paces both directions as a line of this rate would (8N1: 10 bits a byte); 0 = as fast
  // as the pty goes.
  void setLineRate(std::uint32_t baud) { byteNs_ = baud ? 10'000'000'000LL / baud : 0; }

  // Serves until stopFd becomes readable or the device model is unplugged. False (with the
  // reason) on a failure.
  bool serve(int stopFd, std::string* error);
  // Closes the pseudo-terminal, as a pulled adapter: the host's descriptor is hung up.
  void closePty();

 private:
  void onNotify();
  void readMaster();
  void pumpOutput(std::int64_t nowNs);
  // Hands the firmware what has arrived by nowNs (all: everything); the arrival time of the
  // last piece handed, or -1.
  std::int64_t deliverInbound(std::int64_t nowNs, bool all);
  std::int64_t nextWakeNs(std::int64_t nowNs) const;
  void hostOpened();
  void hostClosed();

  DeviceModel& fw_;
  int master_ = -1;
  int slave_ = -1;  // our own hold on the slave
  int inotify_ = -1;
  std::string slavePath_;
  int opens_ = 0;  // host descriptors open on the slave
  std::string pending_;  // device output not yet on the line, or no room for it in the slave

  // Line pacing: a byte takes byteNs_ each way. Host writes reach the firmware when their last
  // byte would have arrived; device output leaves in pieces of up to kFifo bytes, each when
  // its last byte would be through. A piece holds a whole reply frame, so a reply costs the
  // simulator one wake-up and its own turnaround stays out of what the host is timed at.
  static constexpr std::size_t kFifo = 256;
  std::int64_t byteNs_ = 0;
  std::int64_t inFreeNs_ = 0;   // when the host-to-device line is free again
  std::int64_t outFreeNs_ = 0;  // when the last byte handed to the host was through
  bool outBlocked_ = false;     // the slave had no room: wait for POLLOUT
  struct Inbound {
    std::int64_t dueNs;
    std::string bytes;
  };
  std::deque<Inbound> inbound_;
};

// A link to the port in link::announceDir(), which the host's port list shows; removed again
// by the destructor if it still points at the port.
class Announcement {
 public:
  // name: the link's file name (no '/').
  Announcement(const std::string& target, const std::string& name);
  ~Announcement();
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  // Empty when the link could not be made; error() tells why.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string target_;
  std::string path_;
  std::string error_;
};

}  // namespace quillet::sim
