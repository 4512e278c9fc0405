// TRegMonitorThread: follows the places the port list comes from and tells the window
// once per change. The notice is handed to the window's thread by the callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::link {

class TRegMonitorThread {
 public:
  // Runs on the watch thread, once per change; it must hand the change over to the window's
  // thread (which then refreshes the list) and may wait until that is done.
  using Notify = std::function<void()>;

  // Watches the given places: folders on Linux (by default /dev and announceDir()), registry
  // keys such as "HKEY_CURRENT_USER\\Software\\x" on Windows (by default SERIALCOMM).
  explicit TRegMonitorThread(Notify notify, std::vector<std::string> folders = {});
  ~TRegMonitorThread();  // halts and joins: for tests and orderly shutdown only
  TRegMonitorThread(const TRegMonitorThread&) = delete;
  TRegMonitorThread& operator=(const TRegMonitorThread&) = delete;

  // False when the watch could not be set up; the list then stays as it was at start.
  bool start();
  // From the window's thread at close: after this returns no notice is delivered; does not
  // wait for the thread.
  void halt();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillet::link
