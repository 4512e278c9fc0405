#include "cli/messages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "device/catalogue.h"

namespace quillet::cli {

namespace {

std::string rateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1e6) std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
  else if (bytesPerSecond >= 1e4) std::snprintf(text, sizeof text, "%.0f kB/s", bytesPerSecond / 1e3);
  else std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
  return text;
}

std::string lowered(std::string s) {
  for (char& c : s) c = (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insert, delete, replace, swap of two neighbours) that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int columns) {
  constexpr int kFullBar = 24;
  constexpr int kNarrowestBar = 8;
  done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%lld/%lld B %3d%%", static_cast<long long>(done), static_cast<long long>(total),
                percent);
  const std::string counts = text;
  std::string rate, left;
  if (seconds > 0 && done > 0) {
    const double perSecond = static_cast<double>(done) / seconds;
    const long secondsLeft = std::lround(static_cast<double>(total - done) / perSecond);
    rate = "  " + rateText(perSecond);
    std::snprintf(text, sizeof text, "  %ld:%02ld left", secondsLeft / 60, secondsLeft % 60);
    left = text;
  }
  // Never the last column: a terminal that wraps there would start a new line on each redraw.
  const int room = columns > 0 ? columns - 1 : std::numeric_limits<int>::max() / 2;
  for (const std::string& tail : {counts + rate + left, counts + rate, counts}) {
    const int barWidth = std::min(kFullBar, room - 3 - static_cast<int>(tail.size()));
    if (barWidth < kNarrowestBar) continue;
    const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : 0;
    std::string bar(static_cast<std::size_t>(barWidth), ' ');
    std::fill_n(bar.begin(), filled, '=');
    if (filled < barWidth && filled > 0) bar[static_cast<std::size_t>(filled)] = '>';
    return "[" + bar + "] " + tail;
  }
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
  const double value = std::strtod(number.c_str(), &end) * times / per;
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
    case Phrase::SavedTo: return line.text == "-" ? "Saved to the standard output." : "Saved to " + line.text;
    case Phrase::Writing: return "Writing " + line.text;
    case Phrase::Verifying: return "Verifying against " + line.text;
    case Phrase::Written: return "Written.";
    case Phrase::Uploading: return "Uploading to the emulator...";
    case Phrase::Downloading: return "Downloading from the emulator...";
    case Phrase::Failure:
      if (!line.error) return device::logText(line);
      return device::logText(line) + " (" + device::meaning(line.error->code) + ")";
  }
  return line.text;
}

std::vector<std::string> nearMisses(const std::string& typed, const std::vector<std::string>& names) {
  const std::string want = lowered(typed);
  std::vector<std::string> found;
  if (want.empty()) return found;
  // A name that begins with what was typed: the rest was left off.
  for (const auto& n : names)
    if (want.size() >= 2 && lowered(n).starts_with(want)) found.push_back(n);
  // More than a few is no guess: the list says it better.
  if (found.size() > 4) return {};
  if (!found.empty()) return found;
  // Else the nearest names, when few edits away for the word's length.
  std::size_t best = want.size() <= 4 ? 1 : 2;
  for (const auto& n : names) {
    const std::size_t d = editDistance(want, lowered(n));
    if (d > best) continue;
    if (d < best) found.clear();
    best = d;
    found.push_back(n);
  }
  return found;
}

std::string alternatives(const std::vector<std::string>& names, const std::string& quote) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += quote + names[i] + quote;
  }
  return text;
}

std::vector<std::string> allModelNames() {
  std::vector<std::string> all;
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C})
    for (auto& n : device::modelNames(family)) all.push_back(std::move(n));
  return all;
}

std::optional<ModelChoice> findModel(const std::string& typed) {
  const std::string want = lowered(typed);
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    const auto names = device::modelNames(family);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (lowered(names[i]) == want) return ModelChoice{family, static_cast<int>(i)};
  }
  return std::nullopt;
}

}  // namespace quillet::cli
