#include "app/trace_batcher.h"

#include <algorithm>

#include <QMetaObject>

namespace quillet::app {

TraceBatcher::TraceBatcher(std::function<void(const std::vector<std::uint16_t>&)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {}

void TraceBatcher::post(std::vector<std::uint16_t> words) {
  if (words.empty()) return;
  bool first = false;
  {
    std::lock_guard lock(m_);
    first = pending_.empty();
    posted_ += words.size();
    if (first) {
      pending_ = std::move(words);
    } else {
      pending_.insert(pending_.end(), words.begin(), words.end());
    }
  }
  // Only the post that found the batch empty queues a flush; that flush takes everything
  // gathered until it runs.
  if (first) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
}

void TraceBatcher::flush() {
  std::vector<std::uint16_t> batch;
  {
    std::lock_guard lock(m_);
    batch.swap(pending_);
    shown_ += batch.size();
  }
  if (!batch.empty()) show_(batch);
}

std::uint64_t TraceBatcher::posted() const {
  std::lock_guard lock(m_);
  return posted_;
}

void TraceBatcher::flushUpTo(std::uint64_t n) {
  std::vector<std::uint16_t> batch;
  {
    std::lock_guard lock(m_);
    if (n <= shown_) return;
    const auto take = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(n - shown_, pending_.size()));
    batch.assign(pending_.begin(), pending_.begin() + take);
    pending_.erase(pending_.begin(), pending_.begin() + take);
    shown_ += batch.size();
    // The flush queued for the words left may have run already: one more costs nothing.
    if (!pending_.empty()) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
  }
  if (!batch.empty()) show_(batch);
}

}  // namespace quillet::app
