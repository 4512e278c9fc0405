#include "app/trace_batcher.h"

#include <QMetaObject>

namespace quillet::app {

TraceBatcher::TraceBatcher(std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {}

void TraceBatcher::post(std::vector<std::string> lines) {
  if (lines.empty()) return;
  bool first = false;
  {
    std::lock_guard lock(m_);
    first = pending_.empty();
    if (first) {
      pending_ = std::move(lines);
    } else {
      pending_.insert(pending_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
  }
  // Only the post that found the batch empty queues a flush; that flush takes everything
  // gathered until it runs.
  if (first) QMetaObject::invokeMethod(this, &TraceBatcher::flush, Qt::QueuedConnection);
}

void TraceBatcher::flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(m_);
    batch.swap(pending_);
  }
  if (batch.empty()) return;
  qsizetype size = static_cast<qsizetype>(batch.size());
  for (const auto& line : batch) size += static_cast<qsizetype>(line.size());
  QString joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) joined += u'\n';
    joined += QLatin1String(batch[i].data(), static_cast<qsizetype>(batch[i].size()));
  }
  show_(joined);
}

}  // namespace quillet::app
