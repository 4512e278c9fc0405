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

nlohmann::json summaryJson(const trace::Stats& s, std::size_t hottest) {
  using nlohmann::json;
  const trace::Geometry& g = s.geometry();
  json instructions = json::object();
  for (std::size_t i = 0; i < trace::kInstructionCount; ++i) {
    const auto ins = static_cast<trace::Instruction>(i);
    instructions[std::string(ins == trace::Instruction::Unknown ? "unknown" : trace::instructionName(ins))] =
        s.count(ins);
  }
  json hot = json::array();
  for (const std::uint32_t a : s.hottest(hottest)) {
    const trace::AddressCounts c = s.at(a);
    hot.push_back({{"address", a}, {"reads", c.reads}, {"writes", c.writes}, {"erases", c.erases},
                   {"first_seq", c.first}, {"last_seq", c.last}});
  }
  json checks = json::object();
  for (const trace::Check c : trace::kAllChecks)
    checks[std::string(trace::checkName(c))] = {{"count", s.flagged(c)}, {"sentence", trace::checkSentence(c)}};
  return {{"model", g.model},
          {"words", s.words()},
          {"instructions", instructions},
          {"addresses", g.addresses()},
          {"addresses_touched", s.addressesTouched()},
          {"addresses_read", s.addressesRead()},
          {"read_coverage", s.readCoverage()},
          {"hottest", hot},
          {"checks", checks}};
}

}  // namespace quillet::cli
