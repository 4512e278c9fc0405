// A run's trace summed up as scripts read it: quillet-cli's --stats --json and Python's
// Run.stats() give the same document.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "trace/stats.h"

namespace quillet::job {

// Counts per instruction, addresses, coverage, the hottest addresses with their counts, every
// check's count and sentence.
nlohmann::json summaryJson(const trace::Stats& s, std::size_t hottest = 8);

}  // namespace quillet::job
