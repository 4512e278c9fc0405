#include "emulator/run.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/catalogue.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::Button;
using device::RunState;
using namespace quillet::link;

namespace {

constexpr int kStopTries = 5;

// The error ending shared by both families: the caption flips within the family's pair, as it
// did when the click's failure path turned it over.
void errorTail(device::Session& s, int n, int family) {
  s.report.poruka(device::errorLine(n));
  s.bDisconnectClick();
  s.setRunState(s.runState() == RunState::Stopped ? RunState::Running : RunState::Stopped, family);
  s.report.setTimer1(false);
  s.report.poruka("");
}

}  // namespace

// Trace words arrive as b0, b1. A read may end between the two bytes of a word, so an odd
// byte is kept for the next read; a byte followed by a silent read is a lone byte and is lost.
void traceBody(Connection& c, device::Reporter& report) {
  std::vector<std::uint8_t> buf(4096);
  std::size_t have = 0;
  while (c.xfer.stopFlag.load() == 0) {
    const std::int64_t start = c.clock().nowMs();
    const std::size_t got = c.get(buf.data() + have, buf.size() - have);
    if (got == 0) {
      have = 0;
      // A port that is gone answers at once: keep to one read per timeout instead of spinning.
      const std::int64_t spent = c.clock().nowMs() - start;
      if (spent < kReaderReadMs) c.clock().sleepMs(kReaderReadMs - spent);
      continue;
    }
    have += got;
    std::vector<std::string> lines;
    lines.reserve(have / 2);
    std::size_t i = 0;
    for (; i + 1 < have; i += 2) lines.push_back(traceLine(buf[i], buf[i + 1]));
    if (i < have) buf[0] = buf[i];
    have -= i;
    if (!lines.empty()) report.traceLines(std::move(lines));
  }
}

std::string traceLine(std::uint8_t b0, std::uint8_t b1) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X:%02X%02X", b1 >> 6, b1 & 0x3F, b0);
  return text;
}

void StartDebugThread(device::Session& s, int debugLevel) {
  if (debugLevel <= 0) return;
  s.conn.xfer.stopFlag = 0;
  s.conn.comtimeouts(kReaderReadMs);
  s.conn.startReader([&c = s.conn, &report = s.report] { traceBody(c, report); });
}

void StopDebugThread(device::Session& s) {
  s.conn.xfer.stopFlag = 1;
  s.conn.pause(200);
  s.conn.stopReader();  // long gone by now; joining makes sure
  s.conn.comtimeouts(kCommandReadMs);
}

int emulatorStart(device::Session& s, const device::Selection& sel) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  r.clearLog();
  const auto setup = device::setupExchange(c, device::kFamilyMicrowire, sel.model, device::kModeRun);
  if (setup != device::StatusReply::Accepted) return static_cast<int>(setup);
  std::uint8_t* tx = c.txArea();
  tx[0] = static_cast<std::uint8_t>(sel.debugLevel & 0xFF);
  c.send_cmd(CMD_RUN, tx, 1);
  if (c.get(tx, 1) == 0) return 4;
  if (tx[0] != SYNC_BYTE) return 5;
  StartDebugThread(s, sel.debugLevel);
  r.poruka("Emulator Started.");
  s.setRunState(RunState::Running, device::kFamilyMicrowire);
  s.EnableAfterClick(Button::bStart, device::kFamilyMicrowire);
  r.poruka("");
  return 0;
}

int emulatorStop(device::Session& s) {
  Connection& c = s.conn;
  device::Reporter& r = s.report;
  StopDebugThread(s);
  c.pause(100);
  r.poruka("Stopping Emulator...");
  s.setProgress(0);
  s.setMaxValue(kStopTries);

  std::uint8_t* tx = c.txArea();
  int tries = 0;
  std::size_t n = 0;
  const auto poll = [&] {
    tx[0] = POLL_BYTE;
    c.send(tx, 1);
    n = c.get(tx, 1);
    tries = std::min(tries + 1, kStopTries);
    s.setProgress(tries);
  };
  do {
    poll();
  } while (!(n == 1 && (tx[0] == BUSY_BYTE || tx[0] == SYNC_BYTE)) && tries < kStopTries);
  if (n == 0) return 10;
  if (tx[0] == BUSY_BYTE) {
    // Still stopping: poll on until it reports ready, within the same five tries (one at least).
    do {
      poll();
    } while (!(n == 1 && tx[0] == SYNC_BYTE) && tries < kStopTries);
  }
  c.draincom();
  s.setRunState(RunState::Stopped, device::kFamilyMicrowire);
  r.poruka("Emulator Stopped.");
  s.setProgress(s.maxValue());
  c.purgecom();
  s.EnableAfterClick(Button::bStart, device::kFamilyMicrowire);
  r.poruka("");
  return 0;
}

int bStartClick(device::Session& s, const device::Selection& sel, SniffCapture& snif) {
  s.DisableAll();
  const bool start = s.runState() == RunState::Stopped;
  int err = 0;
  if (sel.family == device::kFamilyMicrowire)
    err = start ? emulatorStart(s, sel) : emulatorStop(s);
  else
    err = start ? snifferStart(s, sel, snif) : snifferStop(s, snif);
  if (err != 0) errorTail(s, err, sel.family);
  return err;
}

}  // namespace quillet::emulator
