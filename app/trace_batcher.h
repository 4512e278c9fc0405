// Trace words handed over by a reader thread, shown on the window's thread in batches: the
// reader never waits for the window, and however fast it traces, at most one flush waits
// in the window's event queue.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QObject>

namespace quillet::app {

class TraceBatcher : public QObject {
  Q_OBJECT

 public:
  // show gets the pending words, on the window's thread.
  explicit TraceBatcher(std::function<void(const std::vector<std::uint16_t>&)> show, QObject* parent = nullptr);

  // Any thread.
  void post(std::vector<std::uint16_t> words);
  // Window's thread: shows what is pending now (also before other log changes, so that
  // trace lines that came first are shown first).
  void flush();

 private:
  std::function<void(const std::vector<std::uint16_t>&)> show_;
  std::mutex m_;
  std::vector<std::uint16_t> pending_;
};

}  // namespace quillet::app
