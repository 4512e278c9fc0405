#include "app/ports_notice.h"

#include <QMetaObject>
#include <QThread>

namespace quillet::app {

PortsNotice::PortsNotice(std::function<void()> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void PortsNotice::send() {
  std::unique_lock lock(m_);
  if (halted_) return;
  const std::uint64_t number = ++sent_;
  lock.unlock();
  if (QThread::currentThread() == thread()) {
    deliver();  // already on the window's thread: nothing to wait for
    return;
  }
  // Posted, not sent with a blocking connection: a halt must be able to release the wait
  // even when the window's thread never gets to the event.
  QMetaObject::invokeMethod(this, &PortsNotice::deliver, Qt::QueuedConnection);
  lock.lock();
  cv_.wait(lock, [&] { return halted_ || handled_ >= number; });
}

// Handles every notice sent so far: one refill answers them all.
void PortsNotice::deliver() {
  std::uint64_t upTo = 0;
  {
    std::lock_guard lock(m_);
    if (halted_ || handled_ >= sent_) return;
    upTo = sent_;
  }
  handler_();
  {
    std::lock_guard lock(m_);
    handled_ = upTo;
  }
  cv_.notify_all();
}

void PortsNotice::halt() {
  {
    std::lock_guard lock(m_);
    halted_ = true;
  }
  cv_.notify_all();
}

}  // namespace quillet::app
