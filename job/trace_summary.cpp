/*
 * Builds one JSON object from a trace's Stats. It holds a count for each instruction index, the
 * hottest addresses with their read, write and erase counts and first and last sequence numbers,
 * and each check's count and sentence, next to the totals and read coverage. It only reads the
 * Stats and its Geometry.
 */
#include "job/trace_summary.h"

#include <string>

#include "trace/access.h"

namespace quillet::job {

nlohmann::json summaryJson(const trace::Stats& s, std::size_t hottest) {
  using nlohmann::json;
  const trace::Geometry& g = s.geometry();
  json instructions = json::object();
  // Every index below kInstructionCount is cast to an Instruction; Unknown is keyed "unknown" and
  // the others by instructionName.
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

}  // namespace quillet::job
