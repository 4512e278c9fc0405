#include "cli/trace_output.h"

namespace quillet::cli {

namespace {

// Text goes out in pieces of about this size: a write per word would cost more than the
// decoding at 200,000 words a second.
constexpr std::size_t kFlushAt = 64 * 1024;

}  // namespace

TraceOutput::TraceOutput(trace::Geometry g, std::optional<trace::Format> format, Sink out)
    : decoder_(g), stats_(g), out_(std::move(out)) {
  if (format) writer_.emplace(*format, g);
}

void TraceOutput::word(std::uint16_t w, std::int64_t atUs) {
  const trace::Access a = decoder_.next(w, atUs);
  stats_.add(a);
  if (!writer_) return;
  if (!begun_) {
    pending_ += writer_->begin();
    begun_ = true;
  }
  pending_ += writer_->write(a);
  if (pending_.size() >= kFlushAt) {
    out_(pending_);
    pending_.clear();
  }
}

void TraceOutput::words(const std::vector<std::uint16_t>& batch, std::int64_t atUs) {
  for (const std::uint16_t w : batch) word(w, atUs);
  if (!pending_.empty()) {
    out_(pending_);
    pending_.clear();
  }
}

void TraceOutput::finish() {
  if (writer_ && begun_) pending_ += writer_->end();
  if (!pending_.empty()) out_(pending_);
  pending_.clear();
}

}  // namespace quillet::cli
