// The I2C sniffer: start, capture thread, the display tick and the stop.
#include <algorithm>
#include <cstdio>

#include "device/catalogue.h"
#include "emulator/run.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::Button;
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
void captureBody(Connection& c) {
  std::uint8_t overflow[4096];
  while (c.xfer.stopFlag.load() == 0) {
    const std::int32_t len = c.snifLen.load(std::memory_order_relaxed);
    const std::size_t room = static_cast<std::size_t>(kCaptureMax - len);
    std::uint8_t* dst = room > 0 ? &c.snifBuf[static_cast<std::size_t>(len) + 1] : overflow;
    const std::size_t got = c.get(dst, room > 0 ? std::min<std::size_t>(room, 4096) : sizeof overflow);
    if (got == 0) continue;
    if (room > 0) c.snifLen.store(len + static_cast<std::int32_t>(got), std::memory_order_release);
    if (std::find(dst, dst + got, SNIF_END_BYTE) != dst + got) c.snifEndFlag = 1;
  }
}

std::string capturedText(Connection& c, std::int32_t from, std::int32_t to, bool& crPending) {
  if (to < from) return {};
  return sniffText(&c.snifBuf[static_cast<std::size_t>(from)], static_cast<std::size_t>(to - from + 1), crPending);
}

}  // namespace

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

void StartDebugThread_i2c(device::Session& s) {
  s.conn.xfer.stopFlag = 0;
  s.conn.comtimeouts(kReaderReadMs);
  s.conn.startReader([&c = s.conn] { captureBody(c); });
}

void StopDebugThread_i2c(device::Session& s) {
  // Joining replaces a fixed wait: the capture ends within one 10 ms read.
  s.conn.stopReader();
}

int snifferStart(device::Session& s) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.clearLog();
  c.snifEndFlag = 0;
  const auto setup = device::setupExchange(c, device::kFamilyI2C, p.modelIndex(), device::kModeRun);
  if (setup != device::StatusReply::Accepted) return static_cast<int>(setup);
  std::fill(c.xfer.txArea.begin(), c.xfer.txArea.end(), 0);
  c.snifLen = 0;
  c.snifShownLen = kShownAtStart;
  c.snifShownWhole = false;
  p.setProgress(0);
  p.setMaxValue(kCaptureGaugeMax);
  p.poruka("Sniffer Started.");
  p.poruka("");
  p.setTimer1(true);
  std::uint8_t* tx = c.txArea();
  tx[0] = static_cast<std::uint8_t>(p.debugLevel() & 0xFF);
  c.send_cmd(CMD_RUN, tx, 1);
  if (c.get(tx, 1) != 1) return 4;
  if (tx[0] != SYNC_BYTE) return 5;
  p.setStartCaption("Stop Sniffer");
  StartDebugThread_i2c(s);
  p.EnableAfterClick(Button::bStart);
  p.poruka("");
  return 0;
}

void Timer1Timer(device::Session& s) {
  Connection& c = s.conn;
  const std::int32_t len = c.snifLen.load(std::memory_order_acquire);
  if (len == c.snifShownLen) return;
  // The log shows bytes 1..snifShownLen once a tick has drawn them; then only the new bytes
  // need appending. Otherwise (first tick) the whole capture replaces the log.
  if (c.snifShownWhole && len > c.snifShownLen) {
    s.panel.appendLogText(capturedText(c, c.snifShownLen + 1, len, c.snifCrPending));
  } else {
    c.snifCrPending = false;
    s.panel.replaceLog(capturedText(c, 1, len, c.snifCrPending));
    c.snifShownWhole = true;
  }
  c.snifShownLen = len;
  s.panel.setProgress(static_cast<int>(c.snifByte(len)) - kGaugeBase);
}

int snifferStop(device::Session& s) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  c.clrdtr();
  c.pause(100);
  c.setdtr();
  p.setProgress(0);
  p.setMaxValue(50);
  p.processEvents();
  for (int step = 0; step < kEndWaitSteps; ++step) {
    if (c.snifEndFlag == 0) c.pause(200);
    p.setProgress(p.progress() + 1);
    p.processEvents();
    if (c.snifEndFlag != 0) break;
  }
  if (c.snifEndFlag == 0) {
    StopDebugThread_i2c(s);
    return 10;
  }
  c.pause(100);
  StopDebugThread_i2c(s);
  p.setTimer1(false);

  // Every captured byte but the last, which is normally the end byte.
  bool cr = false;
  std::string text = capturedText(c, 1, c.snifLen.load() - 1, cr);
  if (!text.empty() && text.back() == '\n') text.pop_back();  // a final line end opens no line
  p.replaceLog(text);
  p.poruka("");
  p.poruka("");
  p.poruka("Stopping Sniffer...");

  p.setProgress(0);
  p.setMaxValue(kSyncGaugeMax);
  if (!c.waitsync([&p](int tries) {
        p.processEvents();
        p.setProgress(tries);
      }))
    return 11;
  c.draincom();
  c.comtimeouts(kCommandReadMs);
  p.setProgress(p.maxValue());
  p.poruka("Sniffer Stopped.");
  p.setStartCaption("Start Sniffer");
  p.EnableAfterClick(Button::bStart);
  p.poruka("");
  return 0;
}

}  // namespace quillet::emulator
