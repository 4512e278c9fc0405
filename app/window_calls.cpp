#include "app/window_calls.h"

#include <QMetaObject>

namespace quillet::app {

WindowCalls::~WindowCalls() {
  {
    std::lock_guard lock(m_);
    closed_ = true;
    pending_.clear();
  }
  doneCv_.notify_all();
}

void WindowCalls::runThere(std::function<void()> run) {
  Job job{std::move(run)};
  std::unique_lock lock(m_);
  if (closed_) return;
  pending_.push_back(&job);
  const bool first = pending_.size() == 1;
  lock.unlock();
  // One queued wake-up serves every job pending when it runs.
  if (first) QMetaObject::invokeMethod(this, &WindowCalls::runPending, Qt::QueuedConnection);
  lock.lock();
  doneCv_.wait(lock, [&] { return job.done || closed_; });
}

void WindowCalls::runPending() {
  if (running_) return;  // a job that turned the event loop: the outer loop goes on
  running_ = true;
  for (;;) {
    Job* job = nullptr;
    {
      std::lock_guard lock(m_);
      if (pending_.empty()) break;
      job = pending_.front();
    }
    job->run();
    {
      std::lock_guard lock(m_);
      pending_.pop_front();
      job->done = true;
    }
    doneCv_.notify_all();
  }
  running_ = false;
}

}  // namespace quillet::app
