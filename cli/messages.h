// The command line's own texts: the operations' log lines in its words, the progress line,
// the times of --for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/report.h"

namespace quillet::cli {

// "[=====>    ]  65536/131072 B  50%  1.2 MB/s  0:03 left"; rate and time left once known.
// Fitted into a terminal `columns` wide (0: width unknown) without touching its last column,
// where many terminals wrap: the bar narrows, then the time left, the rate, the bar and the
// byte counts are left out in that order.
std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int columns = 0);

// The line after a transfer: "2048 bytes in 0.41 s (5.0 kB/s)".
std::string transferSummary(std::int64_t bytes, double seconds);

// The longest a run may be asked to last with --for: a year, in seconds.
inline constexpr double kMaxRunSeconds = 31536000;
// The seconds of --for: a finite number above 0 and at most kMaxRunSeconds, written whole
// ("10", "0.5", "1e3") or followed by its unit ("500ms", "1s", "2m", "1h"); nothing otherwise.
// kRunTimeForms says so to the user.
inline constexpr const char* kRunTimeForms =
    "--for takes a time above 0 and at most a year: seconds (10, 0.5) or with a unit (500ms, 1s, 2m, 1h)";
std::optional<double> parseRunSeconds(const std::string& text);

// What the command line shows for a log line of the window's operations: its own words for
// the phrases that read oddly on a terminal (a saved file is "Saved to a.bin"), a failure
// with its number and meaning, every other line as it is.
std::string terminalWording(const device::LogLine& line);

}  // namespace quillet::cli
