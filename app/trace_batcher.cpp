/*
 * Collects posted words and gap marks from any thread into one pending batch under m_, and hands
 * it to show_ on this object's thread. Only a post that finds the batch empty queues a flush,
 * which swaps everything out and calls show_ outside the lock. posted_ and shown_ count words in
 * and out, so flushUpTo can cut the batch at an exact word count.
 */
#include "app/trace_batcher.h"

#include <algorithm>

#include <QMetaObject>

namespace quillet::app {

TraceBatcher::TraceBatcher(std::function<void(const TraceBatch&)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {}

void TraceBatcher::post(std::vector<std::uint16_t> words) {
  if (words.empty()) return;
  bool first = false;
  {
    std::lock_guard lock(m_);
    first = idle();
    posted_ += words.size();
    if (pending_.words.empty()) {
      pending_.words = std::move(words);
    } else {
      pending_.words.insert(pending_.words.end(), words.begin(), words.end());
    }
  }
  // Only the post that found the batch empty queues a flush; that flush takes everything
  // gathered until it runs.
  if (first) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
}

void TraceBatcher::postGap() {
  bool first = false;
  {
    std::lock_guard lock(m_);
    first = idle();
    // The gap's index is the pending word count, so a gap after the last pending word gets
    // words.size(), as TraceBatch describes.
    pending_.gaps.push_back(pending_.words.size());
  }
  if (first) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
}

void TraceBatcher::flush() {
  TraceBatch batch;
  {
    std::lock_guard lock(m_);
    // The swap empties pending_, so the next post finds it idle and queues another flush.
    std::swap(batch, pending_);
    shown_ += batch.words.size();
  }
  if (!batch.words.empty() || !batch.gaps.empty()) show_(batch);
}

std::uint64_t TraceBatcher::posted() const {
  std::lock_guard lock(m_);
  return posted_;
}

void TraceBatcher::flushUpTo(std::uint64_t n) {
  TraceBatch batch;
  {
    std::lock_guard lock(m_);
    if (n <= shown_) return;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n - shown_, pending_.words.size()));
    const auto words = pending_.words.begin() + static_cast<std::ptrdiff_t>(take);
    batch.words.assign(pending_.words.begin(), words);
    pending_.words.erase(pending_.words.begin(), words);
    // lower_bound leaves a gap equal to take pending: with take 3 and gaps {1, 3}, {1} goes now
    // and {0} stays after the shift, still just before that word.
    const auto gaps = std::lower_bound(pending_.gaps.begin(), pending_.gaps.end(), take);
    batch.gaps.assign(pending_.gaps.begin(), gaps);
    pending_.gaps.erase(pending_.gaps.begin(), gaps);
    for (std::size_t& g : pending_.gaps) g -= take;
    shown_ += batch.words.size();
    // The flush queued for what is left may have run already: one more costs nothing.
    if (!idle()) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
  }
  if (!batch.words.empty()) show_(batch);
}

}  // namespace quillet::app
