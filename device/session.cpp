#include "device/session.h"

#include <algorithm>
#include <stdexcept>

#include "link/port_list.h"
#include "link/protocol.h"

namespace quillet::device {

using namespace quillet::link;

std::string errorLine(int n) { return "Error: " + std::to_string(n); }

void Session::bDisconnectClick() {
  conn.closecom();
  panel.poruka("Disconnected.");
  panel.enableDefault();
  panel.poruka("");
}

void Session::failOperation(int n) {
  panel.poruka(errorLine(n));
  bDisconnectClick();
  panel.poruka("");
}

std::uint32_t hexToInt(std::string_view text) {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  std::uint32_t sum = 0;
  std::uint32_t weight = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    char c = *it;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const auto pos = digits.find(upper);
    if (pos == std::string_view::npos) throw std::invalid_argument(std::string("Invalid hex character ") + c);
    sum += static_cast<std::uint32_t>(pos) * weight;
    weight *= 16;
  }
  return sum;
}

namespace {

// The connect steps after the port list check; returns 0 or the error number.
int connectSteps(Session& s, Button clicked, const std::string& portName, const std::string& baudText) {
  Connection& c = s.conn;
  Panel& p = s.panel;
  std::uint32_t baud = 0;
  try {
    baud = static_cast<std::uint32_t>(std::stoul(baudText));
  } catch (const std::exception&) {
    return 100;
  }
  if (!c.createcom(devicePathFor(portName), baud, 0, 8, 0)) return 100;
  c.comtimeouts(kConnectReadMs);
  c.setdtr();
  c.pause(400);

  p.setProgress(0);
  p.setMaxValue(60);
  if (!c.waitsync([&p](int tries) { p.setProgress(tries); })) return 1;
  p.setProgress(p.maxValue());
  c.draincom();
  c.comtimeouts(kCommandReadMs);

  std::uint8_t* reply = c.imageBuf();
  const std::span<std::uint8_t> replyArea(reply, 256);
  c.send_cmd(CMD_VERSION, nullptr, 0);
  int len = c.get_cmd(replyArea);
  if (len < 0) return 2;
  const std::string version(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(len));
  p.poruka("Connected.");
  p.poruka("");
  p.poruka("SW Version: " + version);
  const bool full = version.find("eee ") != std::string::npos;
  const bool lite = version.find("eep ") != std::string::npos;
  if (!full && !lite) {
    p.poruka("Wrong device detected!");
    return 5;
  }
  if (lite && clicked == Button::bInfo) {
    p.poruka("Lite version detected. Option not supported!");
    return 5;
  }

  c.send_cmd(CMD_SERIAL, nullptr, 0);
  len = c.get_cmd(replyArea);
  if (len < 0) return 3;
  // Hex text of the bytes, last first. Only its last eight digits count, so the bytes from
  // index 4 on are left out (which also keeps a long reply from overflowing the text).
  std::string hex;
  static constexpr char digits[] = "0123456789ABCDEF";
  for (int i = std::min(len, 4) - 1; i >= 0; --i) {
    hex += digits[reply[i] >> 4];
    hex += digits[reply[i] & 0x0F];
  }
  const std::uint32_t serial = hexToInt(hex);
  p.poruka("Device Serial Number: " + std::to_string(serial));

  c.send_cmd(CMD_SIGNATURE, nullptr, 0);
  len = c.get_cmd(replyArea);
  if (len < 0) return 4;
  // A short signature counts its missing bytes as 0.
  std::uint32_t sig = 0;
  for (int i = 0; i < 3; ++i) sig = sig * 256 + (i < len ? reply[i] : 0);
  c.chipSignature = sig;
  return 0;
}

}  // namespace

void bInfoClick(Session& s, Button clicked, const std::string& portName, const std::string& baudText) {
  if (portName.empty()) return;
  Panel& p = s.panel;
  p.upisiReg();
  p.DisableAll();
  p.clearLog();
  p.poruka("Connecting...");
  if (const int err = connectSteps(s, clicked, portName, baudText)) {
    p.poruka(errorLine(err));
    s.conn.closecom();
    p.enableDefault();
    p.poruka("");
    return;
  }
  p.setProgress(p.maxValue());
  p.poruka("");
  p.EnableAfterClick(clicked);
  p.poruka("");
}

}  // namespace quillet::device
