#include "emulator/run.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "device/catalogue.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"
#include "text/trace_word.h"

namespace quillet::emulator {

using device::Error;
using device::ErrorCode;
using device::RunState;
using namespace quillet::link;

namespace {

constexpr int kStopTries = 5;

// The error ending shared by both families: the Start button's state turns over, as it did
// when the click's failure path turned its caption.
Error errorTail(device::Session& s, Error e) {
  e = s.failure(std::move(e));
  s.report.logLine(device::LogLine::failure(e));
  s.disconnect();
  s.setRunState(s.runState() == RunState::Stopped ? RunState::Running : RunState::Stopped);
  s.report.capturing(false);
  s.report.logLine("");
  return e;
}

}  // namespace

std::string traceLine(std::uint8_t b0, std::uint8_t b1) {
  return traceWordText(static_cast<std::uint16_t>(b0 | b1 << 8));
}

void startTraceReader(device::Session& s, bool trace) {
  if (!trace) return;
  s.conn.comtimeouts(kReaderReadMs);
  // Trace words arrive as b0, b1. A read may end between the two bytes of a word, so an odd
  // byte is kept for the next read; a byte followed by a silent read is a lone byte and is lost.
  s.conn.startReader([&s, odd = std::optional<std::uint8_t>()](std::span<const std::uint8_t> bytes) mutable {
    if (bytes.empty()) {
      if (odd) s.report.traceGap();
      odd.reset();
      return;
    }
    std::vector<std::uint16_t> words;
    words.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    if (odd) {
      words.push_back(static_cast<std::uint16_t>(*odd | bytes[0] << 8));
      odd.reset();
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) words.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    if (i < bytes.size()) odd = bytes[i];
    if (words.empty()) return;
    s.countTraceWords(words.size());
    s.report.traceWords(std::move(words));
  });
}

void stopTraceReader(device::Session& s) {
  s.conn.askReaderToStop();
  s.conn.pause(200);
  s.conn.stopReader();  // long gone by now; joining makes sure
  s.conn.comtimeouts(kCommandReadMs);
}

device::Result<RunOutcome> emulatorStart(device::Session& s, const device::Selection& sel) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  r.clearLog();
  if (const auto err = device::setupError(device::setupExchange(c, device::kFamilyMicrowire, sel.model, device::kModeRun)))
    return *err;
  const std::uint8_t level = sel.trace ? 1 : 0;
  c.send_cmd(CMD_RUN, &level, 1);
  std::uint8_t answer = 0;
  if (c.get(&answer, 1) == 0) return ErrorCode::RunNoAnswer;
  if (answer != SYNC_BYTE) return ErrorCode::RunWrongAnswer;
  s.resetTraceWords();
  startTraceReader(s, sel.trace);
  r.logLine("Emulator Started.");
  s.setRunState(RunState::Running);
  r.logLine("");
  return RunOutcome{RunState::Running, 0, 0};
}

device::Result<RunOutcome> emulatorStop(device::Session& s) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  stopTraceReader(s);
  c.pause(100);
  r.logLine("Stopping Emulator...");
  s.setProgress(0);
  s.setMaxValue(kStopTries);

  std::uint8_t byte = 0;
  int tries = 0;
  std::size_t n = 0;
  const auto poll = [&] {
    byte = POLL_BYTE;
    c.send(&byte, 1);
    n = c.get(&byte, 1);
    tries = std::min(tries + 1, kStopTries);
    s.setProgress(tries);
  };
  do {
    poll();
  } while (!(n == 1 && (byte == BUSY_BYTE || byte == SYNC_BYTE)) && tries < kStopTries);
  if (n == 0) return ErrorCode::StopNoAnswer;
  if (byte == BUSY_BYTE) {
    // Still stopping: poll on until it reports ready, within the same five tries (one at least).
    do {
      poll();
    } while (!(n == 1 && byte == SYNC_BYTE) && tries < kStopTries);
  }
  c.draincom();
  s.setRunState(RunState::Stopped);
  r.logLine("Emulator Stopped.");
  s.setProgress(s.maxValue());
  c.purgecom();
  r.logLine("");
  return RunOutcome{RunState::Stopped, s.traceWords(), 0};
}

device::Result<RunOutcome> bStartClick(device::Session& s, const device::Selection& sel, SniffCapture& snif) {
  const bool start = s.runState() == RunState::Stopped;
  device::Result<RunOutcome> result = RunOutcome{};
  if (sel.family == device::kFamilyMicrowire)
    result = start ? emulatorStart(s, sel) : emulatorStop(s);
  else
    result = start ? snifferStart(s, sel, snif) : snifferStop(s, snif);
  if (!result) return errorTail(s, result.error());
  return result;
}

}  // namespace quillet::emulator
