// quillet-cli trace FILE: a trace saved earlier (emu run --trace -o FILE, or the window's Save
// Log) decoded, summarised or converted for the model it was taken with, without a device. The
// file is read a piece at a time, so a trace of hours costs no more memory than a short one.
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/trace_output.h"
#include "device/catalogue.h"
#include "device/error.h"
#include "device/face_files.h"
#include "job/trace_summary.h"

namespace quillet::cli {

namespace {

// Problems shown one by one; past that only their count, so a file of garbage cannot flood
// the terminal.
constexpr std::uint64_t kProblemsShown = 20;

}  // namespace

std::optional<TracePlan> tracePlan(bool json, bool wordsWanted, bool decode, std::optional<trace::Format> format,
                                   bool stats, bool toStdout) {
  if (decode && format && *format != trace::Format::Text) {
    std::fprintf(stderr, "--decode is --trace-format text: give one of them\n");
    return std::nullopt;
  }
  TracePlan plan;
  plan.format = decode ? trace::Format::Text : format ? *format : trace::Format::Raw;
  if (json && wordsWanted && toStdout) {
    std::fprintf(stderr, "--json takes the standard output: write the trace into a file with -o FILE\n");
    return std::nullopt;
  }
  plan.summaryToStderr = stats && wordsWanted && toStdout && *plan.format != trace::Format::Raw &&
                         *plan.format != trace::Format::Text;
  return plan;
}

int cmdTrace(const Common& c, const TraceArgs& a) {
  const auto m = modelOrComplain(a.model, device::kFamilyMicrowire);
  if (!m) return kUsage;
  // Without an option the trace is decoded; --stats alone gives only the summary.
  const bool wordsWanted = a.decode || a.traceFormat || !(a.stats || c.json);
  const bool toStdout = a.output.empty() || isStdout(a.output);
  auto plan = tracePlan(c.json, wordsWanted, a.decode, a.traceFormat, a.stats, toStdout);
  if (!plan) return kUsage;
  if (!wordsWanted) plan->format.reset();
  else if (!a.decode && !a.traceFormat) plan->format = trace::Format::Text;

  const std::string& path = a.file;
  auto in = device::InputFile::open(path);
  if (!in) return failedBeforeDevice(c, in.error());
  std::optional<device::OutputFile> file;
  if (plan->format) {
    auto opened = toStdout ? device::OutputFile::standardOutput() : device::OutputFile::open(a.output);
    if (!opened) return failedBeforeDevice(c, opened.error());
    file.emplace(std::move(opened.value()));
  }
  std::optional<device::Error> writeFailed;
  TraceOutput out(*trace::Geometry::ofModel(m->model), plan->format, [&](const std::string& text) {
    if (!writeFailed) writeFailed = file->write(text).failure();
  });
  std::uint64_t shown = 0;
  trace::TraceTextReader reader([&](std::uint16_t w, std::uint64_t) { out.word(w); },
                                [&](const trace::TraceTextReader::Problem& p) {
                                  if (++shown <= kProblemsShown)
                                    std::fprintf(stderr, "%s: %s\n", path.c_str(), trace::problemText(p).c_str());
                                });
  const auto read = in.value().readPieces([&](std::string_view piece) {
    reader.feed(piece);
    return !writeFailed;
  });
  if (!read) return failedBeforeDevice(c, read.error());
  reader.finish();
  out.finish();
  if (!writeFailed && file) writeFailed = file->commit().failure();
  if (writeFailed) return failedBeforeDevice(c, *writeFailed);
  if (reader.problemCount() > kProblemsShown)
    std::fprintf(stderr, "%s: %llu more lines skipped\n", path.c_str(),
                 static_cast<unsigned long long>(reader.problemCount() - kProblemsShown));

  int rc = kOk;
  if (c.json) {
    nlohmann::json j = {{"file", path}, {"lines", reader.lines()}, {"lines_skipped", reader.problemCount()},
                        {"stats", job::summaryJson(out.stats())}};
    rc = answer(j.dump(2) + "\n");
  } else if (a.stats) {
    std::string summary = trace::summaryText(out.stats());
    if (plan->summaryToStderr) std::fputs(summary.c_str(), stderr);
    else rc = answer(summary);
  }
  if (rc != kOk) return rc;
  return reader.problemCount() > 0 ? kSkipped : kOk;
}

}  // namespace quillet::cli
