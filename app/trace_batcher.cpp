#include "app/trace_batcher.h"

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
  }
  if (!batch.empty()) show_(batch);
}

}  // namespace quillet::app
