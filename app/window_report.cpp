#include "app/window_report.h"

#include <QMetaObject>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include "app/memo_log.h"
#include "app/tgauge.h"
#include "app/trace_batcher.h"

namespace quillet::app {

QString deviceText(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return text;
}

WindowReport::WindowReport(Widgets widgets, QObject* parent)
    : QObject(parent),
      w_(std::move(widgets)),
      trace_(new TraceBatcher(
          [this](const TraceBatch& batch) {
            const std::uint64_t first = w_.log->lineCount();
            if (!batch.words.empty()) w_.log->appendWords(batch.words);
            if (traceSink_) traceSink_(batch, first);
          },
          this)) {}

WindowReport::~WindowReport() {
  std::lock_guard lock(m_);
  pending_.clear();
}

void WindowReport::post(std::function<void()> job) {
  bool wake = false;
  {
    std::lock_guard lock(m_);
    pending_.push_back(std::move(job));
    if (!wakeQueued_) wake = wakeQueued_ = true;
  }
  if (QThread::currentThread() == thread()) {
    drain();
    return;
  }
  if (wake) QMetaObject::invokeMethod(this, &WindowReport::drain, Qt::QueuedConnection);
}

void WindowReport::drain() {
  if (draining_) return;  // a call made by a job: the loop below gets to it
  draining_ = true;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(m_);
      if (pending_.empty()) {
        wakeQueued_ = false;
        break;
      }
      job = std::move(pending_.front());
      pending_.pop_front();
    }
    job();
  }
  draining_ = false;
}

// Log changes first show the trace lines that came before them.
void WindowReport::poruka(const device::LogLine& line) {
  post([this, text = deviceText(device::logText(line))] {
    trace_->flush();
    w_.log->appendLines(text);
  });
}

// The words that came before the clear was asked for are shown first; those of the run that
// started after it, which can reach the batch before the window gets to the clear, stay for
// after it.
void WindowReport::clearLog() {
  post([this, before = trace_->posted()] {
    trace_->flushUpTo(before);
    w_.log->clear();
  });
}

void WindowReport::capturing(bool on) {
  post([this, on] {
    if (!on) w_.timer1->stop();
    else if (!w_.timer1->isActive()) w_.timer1->start();
  });
}

void WindowReport::replaceLog(const std::string& text) {
  post([this, t = deviceText(text)] {
    trace_->flush();
    w_.log->replace(t);
  });
}

void WindowReport::appendLogText(const std::string& text) {
  post([this, t = deviceText(text)] {
    trace_->flush();
    w_.log->appendText(t);
  });
}

void WindowReport::traceWords(std::vector<std::uint16_t> words) { trace_->post(std::move(words)); }

void WindowReport::traceGap() { trace_->postGap(); }

void WindowReport::setMaxValue(int value) {
  post([this, value] { w_.gauge->setMaxValue(value); });
}

void WindowReport::setProgress(int value) {
  post([this, value] { w_.gauge->setProgress(value); });
}

}  // namespace quillet::app
