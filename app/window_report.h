// The window's side of what operations report: each call is carried out on the window's
// thread, in the order the calls were made, and none waits for the window. Calls made on the
// window's thread itself run at once, after any still queued.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

#include "app/trace_batcher.h"
#include "device/report.h"

class QTimer;

namespace quillet::app {

class MemoLog;
class TGauge;

class WindowReport : public QObject, public device::Reporter {
  Q_OBJECT

 public:
  struct Widgets {
    MemoLog* log;
    TGauge* gauge;
    QTimer* timer1;  // the sniffer's display tick
  };
  WindowReport(Widgets widgets, QObject* parent);
  // Calls still queued are dropped.
  ~WindowReport() override;

  // The window's log routine: appends one line (an empty one separates the log's blocks).
  void poruka(const device::LogLine& line);
  void logLine(const device::LogLine& line) override { poruka(line); }
  void clearLog() override;
  void capturing(bool on) override;
  void replaceLog(const std::string& text) override;
  void appendLogText(const std::string& text) override;
  void traceWords(std::vector<std::uint16_t> words) override;
  void traceGap() override;
  void setMaxValue(int value) override;
  void setProgress(int value) override;

  // Also gets each batch of trace words once the log has it, with the store line of its
  // first word (window's thread). The log keeps no gaps: they come only through here, in a
  // batch that may hold no words.
  using TraceSink = std::function<void(const TraceBatch& batch, std::uint64_t firstLine)>;
  void setTraceSink(TraceSink sink) { traceSink_ = std::move(sink); }

  // Window's thread: carries out every call queued so far.
  void drain();

 private:
  void post(std::function<void()> job);

  Widgets w_;
  TraceBatcher* trace_;
  TraceSink traceSink_;
  std::mutex m_;
  std::deque<std::function<void()>> pending_;
  bool wakeQueued_ = false;  // a drain is on its way to the window's thread
  bool draining_ = false;    // window's thread only
};

// Device texts are bytes: UTF-8 when they are valid UTF-8 (file paths), else one character
// per byte.
QString deviceText(const std::string& bytes);

}  // namespace quillet::app
