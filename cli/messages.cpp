/*
 * Turns transfer state into the command line's texts. progressLine fits a bar, byte counts, rate
 * and time left into a terminal width, transferSummary formats the closing line, parseRunSeconds
 * reads --for times and terminalWording rewords log lines; the first two share rateText for
 * speeds.
 */
#include "cli/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quillet::cli {

namespace {

// Three ranges: 5000 gives "5.0 kB/s", 50000 gives "50 kB/s", 2500000 gives "2.5 MB/s".
std::string rateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1e6) std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
  else if (bytesPerSecond >= 1e4) std::snprintf(text, sizeof text, "%.0f kB/s", bytesPerSecond / 1e3);
  else std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
  return text;
}

}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int columns) {
  constexpr int kFullBar = 24;
  constexpr int kNarrowestBar = 8;
  // Keeps the percent and the bar between 0 and 100% even for counts past total or below zero; a
  // negative total clamps done to 0.
  done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%lld/%lld B %3d%%", static_cast<long long>(done), static_cast<long long>(total),
                percent);
  const std::string counts = text;
  std::string rate, left;
  if (seconds > 0 && done > 0) {
    const double perSecond = static_cast<double>(done) / seconds;
    // Time left comes from the average rate since the start: 65536 B in 2 s is 32768 B/s, so 65536
    // B still to go gives "0:02 left".
    const long secondsLeft = std::lround(static_cast<double>(total - done) / perSecond);
    rate = "  " + rateText(perSecond);
    std::snprintf(text, sizeof text, "  %ld:%02ld left", secondsLeft / 60, secondsLeft % 60);
    left = text;
  }
  // Never the last column: a terminal that wraps there would start a new line on each redraw.
  const int room = columns > 0 ? columns - 1 : std::numeric_limits<int>::max() / 2;
  // Tails are tried from longest to shortest; the first that leaves at least 8 bar columns after
  // "[", "] " (3 columns) wins. With room 59 and a 40-character tail, the bar is min(24, 16) = 16
  // wide.
  for (const std::string& tail : {counts + rate + left, counts + rate, counts}) {
    const int barWidth = std::min(kFullBar, room - 3 - static_cast<int>(tail.size()));
    if (barWidth < kNarrowestBar) continue;
    // At 50% of a 24-wide bar, 12 '=' are drawn and '>' goes at index 12.
    const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : 0;
    std::string bar(static_cast<std::size_t>(barWidth), ' ');
    std::fill_n(bar.begin(), filled, '=');
    if (filled < barWidth && filled > 0) bar[static_cast<std::size_t>(filled)] = '>';
    return "[" + bar + "] " + tail;
  }
  // No bar fits: the counts alone, else just the percent cut to the room.
  if (static_cast<int>(counts.size()) <= room) return counts;
  std::snprintf(text, sizeof text, "%d%%", percent);
  return std::string(text).substr(0, static_cast<std::size_t>(std::max(room, 0)));
}

std::string transferSummary(std::int64_t bytes, double seconds) {
  char text[96];
  if (!(seconds > 0)) {
    std::snprintf(text, sizeof text, "%lld bytes.", static_cast<long long>(bytes));
    return text;
  }
  std::snprintf(text, sizeof text, seconds < 10 ? "%lld bytes in %.2f s (%s)" : "%lld bytes in %.1f s (%s)",
                static_cast<long long>(bytes), seconds, rateText(static_cast<double>(bytes) / seconds).c_str());
  return text;
}

std::optional<double> parseRunSeconds(const std::string& text) {
  // A unit at the end, else seconds.
  static constexpr struct {
    const char* suffix;
    double times, per;  // seconds = number * times / per
  } units[] = {{"ms", 1, 1000}, {"s", 1, 1}, {"m", 60, 1}, {"h", 3600, 1}};
  std::string number = text;
  double times = 1, per = 1;
  // "ms" is tried before "s" and "m", since "500ms" also ends with both.
  for (const auto& u : units) {
    if (number.ends_with(u.suffix)) {
      number.resize(number.size() - std::char_traits<char>::length(u.suffix));
      times = u.times;
      per = u.per;
      break;
    }
  }
  // Only plain decimal numbers: strtod would also take "nan", "inf", hexadecimal and a
  // leading blank.
  if (number.empty() || number.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  // "500ms" becomes 500 * 1 / 1000 = 0.5 s.
  const double value = std::strtod(number.c_str(), &end) * times / per;
  // A partial parse such as "1e" or "1.2.3" leaves end short of the text and is refused.
  if (end != number.c_str() + number.size() || !std::isfinite(value) || !(value > 0) || value > kMaxRunSeconds)
    return std::nullopt;
  return value;
}

std::string terminalWording(const device::LogLine& line) {
  using device::Phrase;
  switch (line.phrase) {
    case Phrase::Plain:
    case Phrase::Mismatch: return line.text;
    case Phrase::Version: return "Version: " + line.text;
    case Phrase::SerialNumber: return "Serial number: " + line.text;
    // "-" names the standard output.
    case Phrase::SavedTo: return line.text == "-" ? "Saved to the standard output." : "Saved to " + line.text;
    case Phrase::Writing: return "Writing " + line.text;
    case Phrase::Verifying: return "Verifying against " + line.text;
    case Phrase::Written: return "Written.";
    case Phrase::Uploading: return "Uploading to the emulator...";
    case Phrase::Downloading: return "Downloading from the emulator...";
    case Phrase::Failure:
      // A failure with an error also gets its code's meaning in parentheses.
      if (!line.error) return device::logText(line);
      return device::logText(line) + " (" + device::meaning(line.error->code) + ")";
  }
  // Reached only for a phrase value outside the listed cases.
  return line.text;
}

}  // namespace quillet::cli
