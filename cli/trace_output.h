// The trace as the command line hands it on: each word decoded for the run's model, written in
// the chosen format and counted for the summary, one batch at a time, so hours of trace cost
// no more memory than a second of it. `emu run` feeds it from the reader thread, `trace` from
// a saved file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trace/access.h"
#include "trace/formats.h"
#include "trace/stats.h"

namespace quillet::cli {

class TraceOutput {
 public:
  using Sink = std::function<void(const std::string& text)>;
  // format: none when the words are only counted (--stats alone).
  TraceOutput(trace::Geometry g, std::optional<trace::Format> format, Sink out);

  // Words that came together, received atUs from the run's start (-1 unknown).
  void words(const std::vector<std::uint16_t>& batch, std::int64_t atUs);
  void word(std::uint16_t w, std::int64_t atUs = -1);
  // Words were lost before the next one.
  void gap() { decoder_.lost(); }
  // The format's last piece (VCD's closing time stamp).
  void finish();

  const trace::Stats& stats() const { return stats_; }

 private:
  trace::Decoder decoder_;
  trace::Stats stats_;
  std::optional<trace::FormatWriter> writer_;
  Sink out_;
  bool begun_ = false;
  std::string pending_;
};

}  // namespace quillet::cli
