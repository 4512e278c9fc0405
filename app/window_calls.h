// Calls into the window from other threads, carried out on the window's thread in the order
// they were made, each waited for. The hand-over goes through a mutex of our own (not only
// through Qt's event queue), so what a call reads and returns is ordered with it for the
// thread tools too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QThread>

namespace quillet::app {

class WindowCalls : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Calls still waiting are let go (they return a default value) without being run.
  ~WindowCalls() override;

  // Runs f on this object's thread and returns its result; directly when already there.
  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == thread()) return f();
    if constexpr (std::is_void_v<R>) {
      runThere([&] { f(); });
    } else {
      R result{};
      runThere([&] { result = f(); });
      return result;
    }
  }

 private:
  struct Job {
    std::function<void()> run;
    bool done = false;
  };
  void runThere(std::function<void()> run);
  void runPending();  // on this object's thread

  std::mutex m_;
  std::condition_variable doneCv_;
  std::deque<Job*> pending_;
  bool closed_ = false;
  bool running_ = false;  // this object's thread only
};

}  // namespace quillet::app
