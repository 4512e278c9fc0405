// The I2C sniffer: start, capture thread, the display tick and the stop.
#include "emulator/sniffer.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::RunState;
using namespace quillet::link;

namespace {

constexpr int kCaptureGaugeMax = 38;
constexpr int kEndWaitSteps = 50;
constexpr int kSyncGaugeMax = 60;
constexpr std::uint8_t kGaugeBase = 0x2D;  // '-'
constexpr std::int32_t kShownAtStart = 1000;
constexpr std::int32_t kCaptureMax = static_cast<std::int32_t>(kSnifBufSize - 1);

// Stores every byte that fits; once the buffer is full it still reads (and drops) bytes so the
// end byte of a stop is seen.
void capture(SniffCapture& snif, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::int32_t len = snif.snifLen.load(std::memory_order_relaxed);
  const std::size_t room = static_cast<std::size_t>(kCaptureMax - len);
  const std::size_t kept = std::min(room, bytes.size());
  std::copy_n(bytes.begin(), kept, &snif.snifBuf[static_cast<std::size_t>(len) + 1]);
  if (kept > 0) snif.snifLen.store(len + static_cast<std::int32_t>(kept), std::memory_order_release);
  if (std::find(bytes.begin(), bytes.end(), SNIF_END_BYTE) != bytes.end()) snif.snifEndFlag = 1;
}

std::string capturedText(SniffCapture& snif, std::int32_t from, std::int32_t to, bool& crPending) {
  if (to < from) return {};
  return sniffText(&snif.snifBuf[static_cast<std::size_t>(from)], static_cast<std::size_t>(to - from + 1), crPending);
}

// The capture up to byte `last` as the stop shows it: a final line end opens no line.
std::string finalText(SniffCapture& snif, std::int32_t last) {
  bool cr = false;
  std::string text = capturedText(snif, 1, last, cr);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::uint8_t SniffCapture::snifByte(std::int32_t i) const {
  if (i <= 0) return snifEndFlag.load();
  if (static_cast<std::size_t>(i) >= snifBuf.size()) return 0;
  return snifBuf[static_cast<std::size_t>(i)];
}

std::string sniffText(const std::uint8_t* bytes, std::size_t n, bool& crPending) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    const bool wasCr = crPending;
    crPending = b == '\r';
    if (b == '\r') {
      out += '\n';
    } else if (b == '\n') {
      if (!wasCr) out += '\n';
    } else if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
      out += static_cast<char>(b);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

void startCaptureReader(device::Session& s, SniffCapture& snif) {
  s.conn.comtimeouts(kReaderReadMs);
  s.conn.startReader([&snif](std::span<const std::uint8_t> bytes) { capture(snif, bytes); });
}

void stopCaptureReader(device::Session& s) {
  // Joining replaces a fixed wait: the capture ends within one 10 ms read.
  s.conn.stopReader();
}

device::Result<RunOutcome> snifferStart(device::Session& s, const device::Selection& sel, SniffCapture& snif) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  r.clearLog();
  snif.snifEndFlag = 0;
  if (const auto err = device::setupError(device::setupExchange(c, device::kFamilyI2C, sel.model, device::kModeRun)))
    return *err;
  snif.snifLen = 0;
  snif.snifShownLen = kShownAtStart;
  snif.snifShownWhole = false;
  s.setProgress(0);
  s.setMaxValue(kCaptureGaugeMax);
  r.logLine("Sniffer Started.");
  r.logLine("");
  r.capturing(true);
  const std::uint8_t level = sel.trace ? 1 : 0;
  c.send_cmd(CMD_RUN, &level, 1);
  std::uint8_t answer = 0;
  if (c.get(&answer, 1) != 1) return device::ErrorCode::RunNoAnswer;
  if (answer != SYNC_BYTE) return device::ErrorCode::RunWrongAnswer;
  s.setRunState(RunState::Running);
  startCaptureReader(s, snif);
  r.logLine("");
  return RunOutcome{RunState::Running, 0, 0};
}

void showCapture(device::Session& s, SniffCapture& snif) {
  const std::int32_t len = snif.snifLen.load(std::memory_order_acquire);
  if (len == snif.snifShownLen) return;
  // The log shows bytes 1..snifShownLen once a tick has drawn them; then only the new bytes
  // need appending. Otherwise (first tick) the whole capture replaces the log.
  if (snif.snifShownWhole && len > snif.snifShownLen) {
    s.report.appendLogText(capturedText(snif, snif.snifShownLen + 1, len, snif.snifCrPending));
  } else {
    snif.snifCrPending = false;
    s.report.replaceLog(capturedText(snif, 1, len, snif.snifCrPending));
    snif.snifShownWhole = true;
  }
  snif.snifShownLen = len;
  s.setProgress(static_cast<int>(snif.snifByte(len)) - kGaugeBase);
}

device::Result<RunOutcome> snifferStop(device::Session& s, SniffCapture& snif) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  c.clrdtr();
  c.pause(100);
  c.setdtr();
  s.setProgress(0);
  s.setMaxValue(50);
  for (int step = 0; step < kEndWaitSteps; ++step) {
    if (snif.snifEndFlag == 0) c.pause(200);
    s.setProgress(s.progress() + 1);
    if (snif.snifEndFlag != 0) break;
  }
  if (snif.snifEndFlag == 0) {
    stopCaptureReader(s);
    // No end byte: the whole capture is text. Shown as the good stop shows it, so a capture
    // that ends in a line end does not leave an empty line above the error.
    r.capturing(false);
    r.replaceLog(finalText(snif, snif.snifLen.load()));
    return device::ErrorCode::CaptureNotEnded;
  }
  c.pause(100);
  stopCaptureReader(s);
  r.capturing(false);

  // Every captured byte but the last, which is normally the end byte.
  r.replaceLog(finalText(snif, snif.snifLen.load() - 1));
  r.logLine("");
  r.logLine("");
  r.logLine("Stopping Sniffer...");

  s.setProgress(0);
  s.setMaxValue(kSyncGaugeMax);
  if (!c.waitsync([&s](int tries) { s.setProgress(tries); })) return device::ErrorCode::NoReadyAfterCapture;
  c.draincom();
  c.comtimeouts(kCommandReadMs);
  s.setProgress(s.maxValue());
  r.logLine("Sniffer Stopped.");
  s.setRunState(RunState::Stopped);
  r.logLine("");
  return RunOutcome{RunState::Stopped, 0, snif.snifLen.load()};
}

}  // namespace quillet::emulator
