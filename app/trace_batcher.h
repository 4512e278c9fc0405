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
  // Words posted so far, in all (any thread); and a flush of only the first n of them, for a
  // log change made before the rest came (a new run's clear must not take its first words).
  std::uint64_t posted() const;
  void flushUpTo(std::uint64_t n);

 private:
  std::function<void(const std::vector<std::uint16_t>&)> show_;
  mutable std::mutex m_;
  std::vector<std::uint16_t> pending_;
  std::uint64_t posted_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace quillet::app
