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

struct TraceBatch {
  std::vector<std::uint16_t> words;
  // Where the reader dropped a lone byte, ascending: i for a gap just before words[i];
  // words.size() for one after the last word, so that the next batch's first word follows it.
  std::vector<std::size_t> gaps;
};

class TraceBatcher : public QObject {
  Q_OBJECT

 public:
  // show gets the pending words and gaps, on the window's thread.
  explicit TraceBatcher(std::function<void(const TraceBatch&)> show, QObject* parent = nullptr);

  // Any thread.
  void post(std::vector<std::uint16_t> words);
  // Any thread, in order with post: words were lost before the next one posted.
  void postGap();
  // Window's thread: shows what is pending now (also before other log changes, so that
  // trace lines that came first are shown first).
  void flush();
  // Words posted so far, in all (any thread); and a flush of only the first n of them, for a
  // log change made before the rest came (a new run's clear must not take its first words).
  // A gap just before word n stays with that word.
  std::uint64_t posted() const;
  void flushUpTo(std::uint64_t n);

 private:
  // With m_ held: nothing waits to be shown.
  bool idle() const { return pending_.words.empty() && pending_.gaps.empty(); }

  std::function<void(const TraceBatch&)> show_;
  mutable std::mutex m_;
  TraceBatch pending_;
  std::uint64_t posted_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace quillet::app
