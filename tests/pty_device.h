// The simulated firmware on a pseudo-terminal, served by a thread of its own: the other side
// of a real termios port, in-process.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "sim/firmware.h"
#include "sim/pty_server.h"

namespace quillet::testing {

// Served until close(), halted() or the destructor. An unplugged firmware
// (unplugAfterHostBytes) closes the pty as tessaly-sim does, hanging up the host.
class PtyDevice {
 public:
  explicit PtyDevice(sim::Config cfg = {}) : fw_(std::move(cfg)), server_(fw_) {
    std::string error;
    if (!server_.open(&error)) throw std::runtime_error(error);
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
      std::string error;
      server_.serve(stop_, &error);
      if (fw_.unplugged()) server_.closePty();
    });
  }
  ~PtyDevice() {
    halt();
    ::close(stop_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& path() const { return server_.slavePath(); }
  // Closes the other side of the pty now.
  void close() {
    halt();
    server_.closePty();
  }
  // Stops serving; the firmware's record may be read afterwards.
  sim::Firmware& halted() {
    halt();
    return fw_;
  }

 private:
  void halt() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  sim::Firmware fw_;
  sim::PtyServer server_;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace quillet::testing
