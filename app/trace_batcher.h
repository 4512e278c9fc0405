// Lines handed over by a reader thread, shown on the window's thread in batches: the
// reader never waits for the window, and however fast it traces, at most one flush waits
// in the window's event queue.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

namespace quillet::app {

class TraceBatcher : public QObject {
  Q_OBJECT

 public:
  // show gets the pending lines, on the window's thread.
  explicit TraceBatcher(std::function<void(const std::vector<std::string>&)> show, QObject* parent = nullptr);

  // Any thread.
  void post(std::vector<std::string> lines);
  // Window's thread: shows what is pending now (also before other log changes, so that
  // lines that came first are shown first).
  void flush();

 private:
  std::function<void(const std::vector<std::string>&)> show_;
  std::mutex m_;
  std::vector<std::string> pending_;
};

}  // namespace quillet::app
