// The command line's own texts: what each error number of an operation means, the progress
// line, and model names as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::cli {

enum class Operation { Connect, ChipRead, ChipWrite, ChipErase, EmuUpload, EmuDownload, RunStart, EmuStop, SniffStop };

// A short plain meaning of "Error: n" in that operation; empty for a number it never logs.
std::string errorMeaning(Operation op, int n);

// "[=====>    ]  65536/131072 B  50%  1.2 MB/s  0:03 left"; rate and time left once known.
std::string progressLine(std::int64_t done, std::int64_t total, double seconds, int barWidth = 24);

struct ModelChoice {
  int family = 0;
  int model = 0;
};
// A catalogue model by its name, ignoring letter case, with '-' or '_' taken for the blank
// ("93c66-16bit" is "93c66 16bit").
std::optional<ModelChoice> findModel(const std::string& typed);

}  // namespace quillet::cli
