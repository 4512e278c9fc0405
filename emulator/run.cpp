#include "emulator/run.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/catalogue.h"
#include "emulator/run_steps.h"
#include "link/protocol.h"

namespace quillet::emulator {

using device::Button;
using namespace quillet::link;

namespace {

constexpr int kStopTries = 5;

// The error ending shared by both families: the caption flips within the family's pair.
void errorTail(device::Session& s, int n, int family) {
  device::Panel& p = s.panel;
  p.poruka(device::errorLine(n));
  s.bDisconnectClick();
  const std::string caption = p.startCaption();
  if (family == device::kFamilyMicrowire)
    p.setStartCaption(caption == "Start Emulator" ? "Stop Emulator" : "Start Emulator");
  else
    p.setStartCaption(caption == "Start Sniffer" ? "Stop Sniffer" : "Start Sniffer");
  p.setTimer1(false);
  p.poruka("");
}

}  // namespace

// Trace words arrive as b0, b1. A read may end between the two bytes of a word, so an odd
// byte is kept for the next read; a byte followed by a silent read is a lone byte and is lost.
void traceBody(Connection& c, device::Panel& panel) {
  std::vector<std::uint8_t> buf(4096);
  std::size_t have = 0;
  while (c.xfer.stopFlag.load() == 0) {
    const std::size_t got = c.get(buf.data() + have, buf.size() - have);
    if (got == 0) {
      have = 0;
      continue;
    }
    have += got;
    std::vector<std::string> lines;
    lines.reserve(have / 2);
    std::size_t i = 0;
    for (; i + 1 < have; i += 2) lines.push_back(traceLine(buf[i], buf[i + 1]));
    if (i < have) buf[0] = buf[i];
    have -= i;
    if (!lines.empty()) panel.traceLines(std::move(lines));
  }
}

std::string traceLine(std::uint8_t b0, std::uint8_t b1) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X:%02X%02X", b1 >> 6, b1 & 0x3F, b0);
  return text;
}

void StartDebugThread(device::Session& s) {
  if (s.panel.debugLevel() <= 0) return;
  s.conn.xfer.stopFlag = 0;
  s.conn.comtimeouts(kReaderReadMs);
  s.conn.startReader([&c = s.conn, &panel = s.panel] { traceBody(c, panel); });
}

void StopDebugThread(device::Session& s) {
  s.conn.xfer.stopFlag = 1;
  s.conn.pause(200);
  s.conn.stopReader();  // long gone by now; joining makes sure
  s.conn.comtimeouts(kCommandReadMs);
}

int emulatorStart(device::Session& s) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  p.clearLog();
  const auto setup = device::setupExchange(c, device::kFamilyMicrowire, p.modelIndex(), device::kModeRun);
  if (setup != device::StatusReply::Accepted) return static_cast<int>(setup);
  std::uint8_t* tx = c.txArea();
  tx[0] = static_cast<std::uint8_t>(p.debugLevel() & 0xFF);
  c.send_cmd(CMD_RUN, tx, 1);
  if (c.get(tx, 1) == 0) return 4;
  if (tx[0] != SYNC_BYTE) return 5;
  StartDebugThread(s);
  p.poruka("Emulator Started.");
  p.setStartCaption("Stop Emulator");
  p.EnableAfterClick(Button::bStart);
  p.poruka("");
  return 0;
}

int emulatorStop(device::Session& s) {
  Connection& c = s.conn;
  device::Panel& p = s.panel;
  StopDebugThread(s);
  c.pause(100);
  p.poruka("Stopping Emulator...");
  p.setProgress(0);
  p.setMaxValue(kStopTries);
  p.processEvents();

  std::uint8_t* tx = c.txArea();
  int tries = 0;
  std::size_t n = 0;
  const auto poll = [&] {
    tx[0] = POLL_BYTE;
    c.send(tx, 1);
    n = c.get(tx, 1);
    tries = std::min(tries + 1, kStopTries);
    p.setProgress(tries);
    p.processEvents();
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
  p.setStartCaption("Start Emulator");
  p.poruka("Emulator Stopped.");
  p.setProgress(p.maxValue());
  c.purgecom();
  p.EnableAfterClick(Button::bStart);
  p.poruka("");
  return 0;
}

void bStartClick(device::Session& s) {
  device::Panel& p = s.panel;
  p.DisableAll();
  const int family = p.familyIndex();
  const std::string caption = p.startCaption();
  int err = 0;
  if (family == device::kFamilyMicrowire)
    err = caption == "Start Emulator" ? emulatorStart(s) : emulatorStop(s);
  else
    err = caption == "Start Sniffer" ? snifferStart(s) : snifferStop(s);
  if (err != 0) errorTail(s, err, family);
}

}  // namespace quillet::emulator
