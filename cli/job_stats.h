// job stats: what a production log says about a station's chips.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "cli/commands.h"

namespace quillet::cli {

struct LogSummary {
  std::size_t chips = 0;  // lines of a job (a skipped serial number's line is none)
  std::size_t ok = 0;
  std::map<std::string, std::size_t> perPort;      // chips by port
  std::map<std::string, std::size_t> perHour;      // chips by "2024-05-01 12:00" (UTC)
  std::map<std::string, std::size_t> failures;     // failed chips by the failure's name
  std::size_t skippedLines = 0;                    // lines that are no whole record (a crash's torn last one)
  std::size_t firstSkippedLine = 0;                // its line number, from 1
};

// The log's text judged line by line; a line that is no JSON record is skipped and counted.
LogSummary summariseLog(const std::string& text);

// `quillet-cli job stats LOG`: chips per port and per hour, the yield, failures by name; with
// --json one document.
int cmdJobStats(const Common& c, const std::string& logPath);

}  // namespace quillet::cli
