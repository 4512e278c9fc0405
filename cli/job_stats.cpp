/*
 * Reads a production log of one JSON record per line and tallies chips, ok results, chips per
 * port, chips per hour and failures by name, then prints the tally as text or, with --json, as one
 * document. summariseLog works only on the text, so it needs no file. cmdJobStats reads the file,
 * reports skipped lines on stderr and formats the summary. A line without a string result, port
 * and time counts as skipped, not as a chip, and a line whose operation is "serial" counts as
 * neither.
 */
#include "cli/job_stats.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/device_run.h"

namespace quillet::cli {

namespace {

using Json = nlohmann::json;

// What a failed chip counts under: the device's "Error: N (...)" as it was worded, else the
// result ("mismatch", "port-error", "interrupted"), whose texts differ chip by chip.
std::string failureName(const Json& line) {
  const std::string result = line.value("result", "");
  // A device error with a string "error" counts under that text, so different device errors get
  // separate counts; any other result, or a device error without the text, counts under the result
  // itself.
  if (result == "device-error" && line.contains("error") && line["error"].is_string()) return line["error"];
  return result;
}

std::string percent(std::size_t part, std::size_t whole) {
  char t[32];
  // An empty whole gives "0.0%" instead of dividing by zero; 7 of 8 gives "87.5%".
  std::snprintf(t, sizeof t, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return t;
}

}  // namespace

LogSummary summariseLog(const std::string& text) {
  LogSummary s;
  std::istringstream in(text);
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty()) continue;
    // With exceptions off, a line that is not JSON parses to a discarded value, which is no
    // object, so it is skipped instead of ending the summary.
    Json j = Json::parse(line, nullptr, false);
    const bool whole = j.is_object() && j.contains("result") && j["result"].is_string() && j.contains("port") &&
                       j["port"].is_string() && j.contains("time") && j["time"].is_string();
    if (!whole) {
      // The post-increment records the line number only while the count was still 0, which keeps
      // the first torn line's number.
      if (s.skippedLines++ == 0) s.firstSkippedLine = number;
      continue;
    }
    // A hand-edited or foreign line may hold any type there: only the text "serial" counts.
    if (j.contains("operation") && j["operation"] == "serial") continue;
    ++s.chips;
    ++s.perPort[j["port"].get<std::string>()];
    // "2024-05-01T12:34:56.789Z": the hour is its first 13 characters.
    const std::string time = j["time"];
    // "2024-05-01T12:34:56.789Z" becomes "2024-05-01" + " " + "12" + ":00", that is "2024-05-01
    // 12:00"; a time shorter than 13 characters is used as it stands.
    ++s.perHour[time.size() >= 13 ? time.substr(0, 10) + " " + time.substr(11, 2) + ":00" : time];
    // Only the exact string "ok" counts as a pass, so ok never exceeds chips.
    if (j["result"] == "ok") ++s.ok;
    else ++s.failures[failureName(j)];
  }
  return s;
}

int cmdJobStats(const Common& c, const std::string& logPath) {
  std::ifstream f(logPath, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "Cannot open the production log \"%s\".\n", logPath.c_str());
    return kFile;
  }
  std::ostringstream text;
  text << f.rdbuf();
  const LogSummary s = summariseLog(text.str());
  // The skipped-lines note goes to stderr, so stdout holds only the summary and --json output
  // stays one parseable document.
  if (s.skippedLines)
    std::fprintf(stderr, "Skipped %zu line%s that %s no whole record (the first: line %zu).\n", s.skippedLines,
                 s.skippedLines == 1 ? "" : "s", s.skippedLines == 1 ? "is" : "are", s.firstSkippedLine);
  if (c.json) {
    // Here the yield is a fraction from 0 to 1 (7 of 8 gives 0.875), whereas the text form shows a
    // percentage.
    Json doc = {{"chips", s.chips}, {"ok", s.ok}, {"failed", s.chips - s.ok},
                {"yield", s.chips ? static_cast<double>(s.ok) / static_cast<double>(s.chips) : 0.0},
                {"per_port", s.perPort}, {"per_hour", s.perHour}, {"failures", s.failures},
                {"skipped_lines", s.skippedLines}};
    return answer(doc.dump(2) + "\n");
  }
  std::string out = "Chips: " + std::to_string(s.chips) + ", ok " + std::to_string(s.ok) + ", failed " +
                    std::to_string(s.chips - s.ok) + "; yield " + percent(s.ok, s.chips) + "\n";
  out += "Per port:\n";
  for (const auto& [port, n] : s.perPort) out += "  " + port + "  " + std::to_string(n) + "\n";
  out += "Per hour (UTC):\n";
  for (const auto& [hour, n] : s.perHour) out += "  " + hour + "  " + std::to_string(n) + "\n";
  if (!s.failures.empty()) {
    out += "Failures:\n";
    for (const auto& [name, n] : s.failures) out += "  " + std::to_string(n) + "  " + name + "\n";
  }
  return answer(out);
}

}  // namespace quillet::cli
