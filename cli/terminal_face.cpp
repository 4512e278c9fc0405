/*
 * Turns an operation's reports into terminal output. status() clears any progress bar, then writes
 * a line to stderr. Trace words go to a handed-over handler or, as text lines, to the data sink.
 * Progress draws a bar that is redrawn in place and throttled, but only after showBytes(true) and
 * then setMaxValue. outMutex_ keeps the reader thread's trace output from interleaving with status
 * and bar writes.
 */
#include "cli/terminal_face.h"

#include "cli/platform.h"
#include "text/trace_word.h"

namespace quillet::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);  // at most 20 redraws a second

}  // namespace

TerminalFace::TerminalFace(Options options, DataSink data) : options_(options), data_(std::move(data)) {}

// drawn_ of -1 and a zero lastDraw_ let the first progress step draw at once.
void TerminalFace::showBytes(bool on) {
  if (!on) clearBar();
  bytes_ = on;
  byteMax_ = false;
  drawn_ = -1;
  barStart_ = lastStep_ = SteadyClock::now();
  lastDraw_ = {};
}

void TerminalFace::status(const std::string& line) {
  std::lock_guard lock(outMutex_);
  clearBar();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TerminalFace::say(const std::string& line) {
  if (!options_.quiet) status(line);
}

void TerminalFace::sayError(const std::string& line) { status(line); }

void TerminalFace::sayTransferSummary() {
  if (!bytes_ || !byteMax_ || gauge_.progress() <= 0) return;
  // The seconds run from the start to the last progress step, so time spent after the gauge
  // stopped is left out.
  say(transferSummary(gauge_.progress(), std::chrono::duration<double>(lastStep_ - barStart_).count()));
}

void TerminalFace::logLine(const device::LogLine& line) {
  // Checked before the Failure and Mismatch cases, so a muted operation shows even its errors no
  // more.
  if (muted_) return;
  switch (line.phrase) {
    // A failure, and a difference a verify or blank check found, fail the command: shown
    // even when quiet.
    case device::Phrase::Failure:
    case device::Phrase::Mismatch: status(terminalWording(line)); return;
    default: break;
  }
  // Empty lines only separate the window's blocks.
  if (line.text.empty() && line.phrase == device::Phrase::Plain) return;
  if (hidden_ || options_.quiet) return;
  status(terminalWording(line));
}

void TerminalFace::traceWords(std::vector<std::uint16_t> words) {
  if (traceHandler_) {
    traceHandler_(std::move(words));
    return;
  }
  std::string text;
  text.reserve(words.size() * (kTraceWordTextSize + 1));
  for (const std::uint16_t w : words) {
    const auto line = traceWordChars(w);
    text.append(line.begin(), line.end());
    text += '\n';
  }
  std::lock_guard lock(outMutex_);
  data_(text);
}

void TerminalFace::traceGap() {
  if (gapHandler_) gapHandler_();
}

void TerminalFace::setProgress(int value) {
  gauge_.setProgress(value);
  lastStep_ = SteadyClock::now();
  // Reaching the maximum forces a draw past the throttle, so the bar ends full.
  drawBar(gauge_.progress() == gauge_.maxValue());
}

void TerminalFace::setMaxValue(int value) {
  gauge_.setMaxValue(value);
  // Only a maximum set while bytes are shown enables the bar; showBytes resets this, so the
  // maximum must come after it.
  byteMax_ = bytes_;
  barStart_ = lastStep_ = SteadyClock::now();
}

void TerminalFace::drawBar(bool force) {
  if (!bytes_ || !byteMax_ || !options_.progressBar || gauge_.progress() == drawn_) return;
  const auto now = SteadyClock::now();
  if (!force && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  drawn_ = gauge_.progress();
  const double seconds = std::chrono::duration<double>(now - barStart_).count();
  std::lock_guard lock(outMutex_);
  // "\r" returns to the line's start and "\033[K" erases the rest of the previous, possibly
  // longer, bar.
  std::fprintf(stderr, "\r%s\033[K", progressLine(gauge_.progress(), gauge_.maxValue(), seconds, stderrColumns()).c_str());
  std::fflush(stderr);
  barShown_ = true;
}

void TerminalFace::clearBar() {
  if (!barShown_) return;
  std::fputs("\r\033[K", stderr);
  barShown_ = false;
}

}  // namespace quillet::cli
