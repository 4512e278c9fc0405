#include "app/operation_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace quillet::app {

OperationRunner::~OperationRunner() {
  waitUntilFinished();
  if (worker_.joinable()) worker_.join();
}

void OperationRunner::run(std::function<void()> op) {
  if (running_) return;  // the controls keep a second one from starting
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this, op = std::move(op)] {
    op();
    QMetaObject::invokeMethod(this, &OperationRunner::workerDone, Qt::QueuedConnection);
  });
  waitUntilFinished();
  worker_.join();
}

void OperationRunner::workerDone() {
  running_ = false;
  Q_EMIT finished();
}

void OperationRunner::waitUntilFinished() {
  while (running_) {
    QEventLoop loop;
    connect(this, &OperationRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // A loop left early (the application is quitting) must still serve the operation's
    // calls into the window until it ends.
    if (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace quillet::app
