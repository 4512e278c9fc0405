// The port watch's notice (WM_PORTS_CHANGED): handed from the watch thread to the window's
// thread, where the handler runs; the watch thread waits until it has run. Once halted, no
// notice reaches the handler and no watch thread waits any more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QObject>

namespace quillet::app {

class PortsNotice : public QObject {
  Q_OBJECT

 public:
  // handler runs on the thread of this object.
  explicit PortsNotice(std::function<void()> handler, QObject* parent = nullptr);

  // Any thread but the window's: posts one notice and waits until it was handled (or halt()).
  void send();
  // Window's thread.
  void halt();

 private:
  void deliver();

  std::function<void()> handler_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t sent_ = 0;
  std::uint64_t handled_ = 0;
  bool halted_ = false;
};

}  // namespace quillet::app
