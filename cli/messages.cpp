#include "cli/messages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "device/catalogue.h"

namespace quillet::cli {

namespace {

std::string setupMeaning(int n) {
  switch (n) {
    case 1: return "no valid reply to the setup request";
    case 2: return "the setup reply has the wrong length";
    case 3: return "the device refused the setup";
    default: return {};
  }
}

}  // namespace

std::string errorMeaning(Operation op, int n) {
  switch (op) {
    case Operation::Connect:
      switch (n) {
        case 1: return "no ready byte from the device";
        case 2: return "no valid reply to the version request";
        case 3: return "no valid reply to the serial number request";
        case 4: return "no valid reply to the signature request";
        case 5: return "the device is of the wrong kind for this command";
        case 100: return "the port could not be opened";
      }
      break;
    case Operation::ChipRead:
      // 3 stands for two steps; the log cannot tell which.
      if (n == 3) return "the device refused the setup, or sent no chip data";
      if (n == 4) return "the chip data stopped short";
      return setupMeaning(n);
    case Operation::ChipWrite:
      if (n == 3) return "the device refused the setup, or no valid reply to a block write";
      if (n == 4) return "a block write reply has the wrong length";
      if (n == 5) return "the device refused a block write";
      return setupMeaning(n);
    case Operation::ChipErase:
      // The erase writes, then reads back: a number may come from either step.
      if (n == 3) return "the device refused the setup, no valid reply to a block write, or no chip data read back";
      if (n == 4) return "a block write reply has the wrong length, or the chip data read back stopped short";
      if (n == 5) return "the device refused a block write";
      return setupMeaning(n);
    case Operation::EmuUpload:
      switch (n) {
        case 1: return "no valid reply to a block write";
        case 2: return "a block write reply has the wrong length";
        case 3: return "the device refused a block write";
      }
      break;
    case Operation::EmuDownload:
      if (n == 1) return "no valid reply to a block read";
      if (n == 2) return "a block read reply has the wrong length";
      break;
    case Operation::RunStart:
      if (n == 4) return "no answer to the run request";
      if (n == 5) return "wrong answer to the run request";
      return setupMeaning(n);
    case Operation::EmuStop:
      if (n == 10) return "no answer to the stop polls";
      break;
    case Operation::SniffStop:
      if (n == 10) return "the capture did not end after the stop pulse";
      if (n == 11) return "no ready byte after the capture ended";
      break;
  }
  return {};
}

std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int barWidth) {
  done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : 0;
  std::string bar(static_cast<std::size_t>(barWidth), ' ');
  std::fill_n(bar.begin(), filled, '=');
  if (filled < barWidth && filled > 0) bar[static_cast<std::size_t>(filled)] = '>';
  char text[160];
  int len = std::snprintf(text, sizeof text, "[%s] %lld/%lld B %3d%%", bar.c_str(), static_cast<long long>(done),
                          static_cast<long long>(total), percent);
  if (seconds > 0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    const long left = std::lround(static_cast<double>(total - done) / rate);
    if (rate >= 1e6)
      len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "  %.1f MB/s", rate / 1e6);
    else
      len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "  %.0f kB/s", rate / 1e3);
    std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "  %ld:%02ld left", left / 60, left % 60);
  }
  return text;
}

std::optional<ModelChoice> findModel(const std::string& typed) {
  const auto norm = [](std::string s) {
    for (char& c : s) c = (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string want = norm(typed);
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    const auto names = device::modelNames(family);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (norm(names[i]) == want) return ModelChoice{family, static_cast<int>(i)};
  }
  return std::nullopt;
}

}  // namespace quillet::cli
