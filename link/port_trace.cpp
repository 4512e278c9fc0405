#include "link/port_trace.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quillet::link {

namespace {

long long steadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0x0F];
  }
  return s;
}

class TracingPort final : public Port {
 public:
  TracingPort(std::unique_ptr<Port> inner, std::shared_ptr<TraceSink> sink, std::string path)
      : inner_(std::move(inner)), sink_(std::move(sink)), path_(std::move(path)) {}
  ~TracingPort() override {
    inner_.reset();
    sink_->line("close " + path_);
  }

  bool configure(const LineSettings& line) override {
    const bool ok = inner_->configure(line);
    sink_->line("configure " + std::to_string(line.baud) + " parity " + std::to_string(line.parity) + " bits " +
                std::to_string(line.byteSize) + " stop " + std::to_string(line.stopBits) + (ok ? "" : " failed"));
    return ok;
  }
  bool setTimeouts(const Timeouts& t) override {
    const bool ok = inner_->setTimeouts(t);
    sink_->line("timeouts " + std::to_string(t.readInterval) + "/" + std::to_string(t.readTotalMultiplier) + "/" +
                std::to_string(t.readTotalConstant) + "/" + std::to_string(t.writeTotalMultiplier) + "/" +
                std::to_string(t.writeTotalConstant) + (ok ? "" : " failed"));
    return ok;
  }
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    const std::size_t got = inner_->read(dst, n);
    sink_->line("read " + std::to_string(got) + "/" + std::to_string(n) + ":" + hex(dst, got));
    return got;
  }
  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    const std::size_t done = inner_->write(src, n);
    sink_->line("write " + std::to_string(done) + "/" + std::to_string(n) + ":" + hex(src, n));
    return done;
  }
  void setDtr(bool raised) override {
    inner_->setDtr(raised);
    sink_->line(raised ? "dtr 1" : "dtr 0");
  }
  void purge() override {
    inner_->purge();
    sink_->line("purge");
  }
  void interrupt() override {
    inner_->interrupt();
    sink_->line("interrupt");
  }

 private:
  std::unique_ptr<Port> inner_;
  std::shared_ptr<TraceSink> sink_;
  std::string path_;
};

}  // namespace

TraceSink::TraceSink(std::FILE* stream) : TraceSink(stream, false) {}

TraceSink::TraceSink(std::FILE* stream, bool owned) : out_(stream), owned_(owned), startUs_(steadyUs()) {}

std::shared_ptr<TraceSink> TraceSink::toFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return nullptr;
  return std::shared_ptr<TraceSink>(new TraceSink(f, true));
}

TraceSink::~TraceSink() {
  if (owned_) std::fclose(out_);
}

void TraceSink::line(const std::string& text) {
  const long long us = steadyUs() - startUs_;
  std::lock_guard lock(m_);
  std::fprintf(out_, "%6lld.%06lld %s\n", us / 1000000, us % 1000000, text.c_str());
  std::fflush(out_);
}

PortOpener tracedOpener(PortOpener inner, std::shared_ptr<TraceSink> sink) {
  return [inner = std::move(inner), sink = std::move(sink)](const std::string& path) -> std::unique_ptr<Port> {
    auto port = inner ? inner(path) : nullptr;
    if (!port) {
      sink->line("open " + path + " failed: " + lastOpenFailure());
      return nullptr;
    }
    sink->line("open " + path);
    return std::make_unique<TracingPort>(std::move(port), sink, path);
  };
}

std::shared_ptr<TraceSink> traceSinkFromEnvironment() {
  const char* v = std::getenv("QUILLET_TRACE");
  if (!v || !*v || std::strcmp(v, "0") == 0) return nullptr;
  if (std::strcmp(v, "1") == 0) return std::make_shared<TraceSink>(stderr);
  if (auto file = TraceSink::toFile(v)) return file;
  std::fprintf(stderr, "QUILLET_TRACE: cannot open \"%s\": %s; tracing to stderr.\n", v, std::strerror(errno));
  return std::make_shared<TraceSink>(stderr);
}

PortOpener withTraceFromEnvironment(PortOpener inner) {
  auto sink = traceSinkFromEnvironment();
  if (!sink) return inner;
  return tracedOpener(std::move(inner), std::move(sink));
}

}  // namespace quillet::link
