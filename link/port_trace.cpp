/*
 * Wraps an opened port so each operation runs on the inner port first and is then told to a
 * PortObserver, and supplies TraceSink, an observer that writes one timestamped text line per
 * event. observedOpener builds the wrapper for each successful open and reports failed opens;
 * tracedOpener and withTraceFromEnvironment plug a TraceSink in, the latter picking it from
 * QUILLET_TRACE. All timing uses observerClockUs, microseconds of a steady clock.
 */
#include "link/port_trace.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quillet::link {

namespace {

class ObservedPort final : public Port {
 public:
  ObservedPort(std::unique_ptr<Port> inner, std::shared_ptr<PortObserver> observer, std::string path)
      : inner_(std::move(inner)), observer_(std::move(observer)), path_(std::move(path)) {}
  ~ObservedPort() override {
    // The inner port is closed before closed() is reported, so the close line comes after the real
    // close.
    inner_.reset();
    observer_->closed(path_);
  }

  bool configure(const LineSettings& line) override {
    const bool ok = inner_->configure(line);
    observer_->configured(line, ok);
    return ok;
  }
  bool setTimeouts(const Timeouts& t) override {
    const bool ok = inner_->setTimeouts(t);
    observer_->timeoutsSet(t, ok);
    return ok;
  }
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    // Taken before the inner read blocks, so the observer can tell how long the read waited.
    const long long start = observerClockUs();
    const std::size_t got = inner_->read(dst, n);
    observer_->read(dst, got, n, start);
    return got;
  }
  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    const std::size_t done = inner_->write(src, n);
    // The observer gets all n bytes along with the count that went out, so a short write shows.
    observer_->written(src, n, done);
    return done;
  }
  void setDtr(bool raised) override {
    inner_->setDtr(raised);
    observer_->dtr(raised);
  }
  void purge() override {
    inner_->purge();
    observer_->purged();
  }
  void interrupt() override {
    inner_->interrupt();
    observer_->interrupted();
  }
  // Gone checks pass straight through and are not reported to the observer.
  bool gone() override { return inner_->gone(); }
  bool lookForGone() override { return inner_->lookForGone(); }

 private:
  std::unique_ptr<Port> inner_;
  std::shared_ptr<PortObserver> observer_;
  std::string path_;
};

}  // namespace

long long observerClockUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string hexBytes(const std::uint8_t* p, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  // Exactly three characters per byte, so the reserve never grows.
  s.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0x0F];
  }
  return s;
}

PortOpener observedOpener(PortOpener inner, std::shared_ptr<PortObserver> observer) {
  return [inner = std::move(inner), observer = std::move(observer)](const std::string& path) -> OpenResult {
    // A missing inner opener counts as a failure without words: openFailed gets an empty reason.
    OpenResult opened = inner ? inner(path) : nullptr;
    if (!opened) {
      observer->openFailed(path, opened.failure().text);
      return opened;
    }
    observer->opened(path);
    // take() moves the port out of opened; the wrapper then owns it and closes it when destroyed.
    return std::make_unique<ObservedPort>(opened.take(), observer, path);
  };
}

TraceSink::TraceSink(std::FILE* stream) : TraceSink(stream, false) {}

TraceSink::TraceSink(std::FILE* stream, bool owned) : out_(stream), owned_(owned), startUs_(observerClockUs()) {}

std::shared_ptr<TraceSink> TraceSink::toFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return nullptr;
  // make_shared cannot reach the private constructor, hence the plain new; the sink owns f and
  // closes it in its destructor.
  return std::shared_ptr<TraceSink>(new TraceSink(f, true));
}

TraceSink::~TraceSink() {
  if (owned_) std::fclose(out_);
}

void TraceSink::line(const std::string& text) {
  // The time is read before the lock, so lines from several threads can land slightly out of time
  // order.
  const long long us = observerClockUs() - startUs_;
  std::lock_guard lock(m_);
  // For 1234567 µs this prints "     1.234567".
  std::fprintf(out_, "%6lld.%06lld %s\n", us / 1000000, us % 1000000, text.c_str());
  // Flushed each line, so what was traced is already in the file if the process ends abruptly.
  std::fflush(out_);
}

void TraceSink::opened(const std::string& path) { line("open " + path); }
void TraceSink::openFailed(const std::string& path, const std::string& reason) {
  line("open " + path + " failed: " + reason);
}
void TraceSink::closed(const std::string& path) { line("close " + path); }
void TraceSink::configured(const LineSettings& l, bool ok) {
  line("configure " + std::to_string(l.baud) + " parity " + std::to_string(l.parity) + " bits " +
       std::to_string(l.byteSize) + " stop " + std::to_string(l.stopBits) + (ok ? "" : " failed"));
}
void TraceSink::timeoutsSet(const Timeouts& t, bool ok) {
  line("timeouts " + std::to_string(t.readInterval) + "/" + std::to_string(t.readTotalMultiplier) + "/" +
       std::to_string(t.readTotalConstant) + "/" + std::to_string(t.writeTotalMultiplier) + "/" +
       std::to_string(t.writeTotalConstant) + (ok ? "" : " failed"));
}
void TraceSink::read(const std::uint8_t* bytes, std::size_t got, std::size_t asked, long long) {
  // Only the got bytes are shown; the start time is not used by this sink.
  line("read " + std::to_string(got) + "/" + std::to_string(asked) + ":" + hexBytes(bytes, got));
}
void TraceSink::written(const std::uint8_t* bytes, std::size_t n, std::size_t done) {
  line("write " + std::to_string(done) + "/" + std::to_string(n) + ":" + hexBytes(bytes, n));
}
void TraceSink::dtr(bool raised) { line(raised ? "dtr 1" : "dtr 0"); }
void TraceSink::purged() { line("purge"); }
void TraceSink::interrupted() { line("interrupt"); }

PortOpener tracedOpener(PortOpener inner, std::shared_ptr<TraceSink> sink) {
  return observedOpener(std::move(inner), std::move(sink));
}

std::shared_ptr<TraceSink> traceSinkFromEnvironment() {
  const char* v = std::getenv("QUILLET_TRACE");
  if (!v || !*v || std::strcmp(v, "0") == 0) return nullptr;
  if (std::strcmp(v, "1") == 0) return std::make_shared<TraceSink>(stderr);
  if (auto file = TraceSink::toFile(v)) return file;
  // errno still holds the fopen failure from toFile, which returns right after fopen fails.
  std::fprintf(stderr, "QUILLET_TRACE: cannot open \"%s\": %s; tracing to stderr.\n", v, std::strerror(errno));
  return std::make_shared<TraceSink>(stderr);
}

PortOpener withTraceFromEnvironment(PortOpener inner) {
  auto sink = traceSinkFromEnvironment();
  if (!sink) return inner;
  return tracedOpener(std::move(inner), std::move(sink));
}

}  // namespace quillet::link
