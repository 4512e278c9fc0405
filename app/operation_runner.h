// Runs one device operation at a time off the window's thread. The caller on the window's
// thread waits in a local event loop, so the window keeps painting and the operation's
// calls into the window (queued and waited for) are carried out meanwhile.
#pragma once

#include <functional>
#include <thread>

#include <QObject>

namespace quillet::app {

class OperationRunner : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~OperationRunner() override;

  // Window's thread. Returns when op has ended. An operation reports its failures as values;
  // it throws nothing.
  void run(std::function<void()> op);
  bool running() const { return running_; }
  // Window's thread: keeps the event loop turning until the running operation has ended.
  void waitUntilFinished();

 Q_SIGNALS:
  void finished();

 private:
  void workerDone();

  bool running_ = false;  // window's thread only
  std::thread worker_;
};

}  // namespace quillet::app
