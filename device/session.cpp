#include "device/session.h"

#include <stdexcept>

#include "device/catalogue.h"
#include "link/port_list.h"
#include "link/protocol.h"

namespace quillet::device {

using namespace quillet::link;

std::string errorLine(int n) { return "Error: " + std::to_string(n); }

std::string startCaption(int family, RunState state) {
  const bool emulator = family == kFamilyMicrowire;
  if (state == RunState::Stopped) return emulator ? "Start Emulator" : "Start Sniffer";
  return emulator ? "Stop Emulator" : "Stop Sniffer";
}

std::string familyText(int family) {
  return family >= 0 && static_cast<std::size_t>(family) < ee_family.size() ? ee_family[static_cast<std::size_t>(family)]
                                                                            : "";
}

void Session::bDisconnectClick() {
  conn.closecom();
  report.poruka("Disconnected.");
  enableDefault();
  report.poruka("");
}

void Session::failOperation(int n) {
  report.poruka(errorLine(n));
  bDisconnectClick();
  report.poruka("");
}

void Session::EnableAfterClick(Button clicked, int family) {
  if (auto set = afterClickSet(clicked, familyText(family), startCaption(family, runState()))) report.applySet(*set);
}

void Session::setProgress(int value) {
  std::lock_guard lock(m_);
  gauge_.setProgress(value);
  report.setProgress(gauge_.progress());
}

void Session::setMaxValue(int value) {
  std::lock_guard lock(m_);
  gauge_.setMaxValue(value);
  report.setMaxValue(gauge_.maxValue());
}

int Session::progress() const {
  std::lock_guard lock(m_);
  return gauge_.progress();
}

int Session::maxValue() const {
  std::lock_guard lock(m_);
  return gauge_.maxValue();
}

RunState Session::runState() const {
  std::lock_guard lock(m_);
  return run_;
}

void Session::setRunState(RunState state, int family) {
  {
    std::lock_guard lock(m_);
    run_ = state;
  }
  report.setStartCaption(startCaption(family, state));
}

void Session::resetRunState() {
  std::lock_guard lock(m_);
  run_ = RunState::Stopped;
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
  Reporter& r = s.report;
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

  s.setProgress(0);
  s.setMaxValue(60);
  if (!c.waitsync([&s](int tries) { s.setProgress(tries); })) return 1;
  s.setProgress(s.maxValue());
  c.draincom();
  c.comtimeouts(kCommandReadMs);

  std::uint8_t* reply = c.imageBuf();
  const std::span<std::uint8_t> replyArea(reply, 256);
  c.send_cmd(CMD_VERSION, nullptr, 0);
  int len = c.get_cmd(replyArea);
  if (len < 0) return 2;
  const std::string version(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(len));
  r.poruka("Connected.");
  r.poruka("");
  r.poruka("SW Version: " + version);
  const bool full = version.find("eee ") != std::string::npos;
  const bool lite = version.find("eep ") != std::string::npos;
  if (!full && !lite) {
    r.poruka("Wrong device detected!");
    return 5;
  }
  if (lite && clicked == Button::bInfo) {
    r.poruka("Lite version detected. Option not supported!");
    return 5;
  }

  c.send_cmd(CMD_SERIAL, nullptr, 0);
  len = c.get_cmd(replyArea);
  if (len < 0) return 3;
  r.poruka("Device Serial Number: " + std::to_string(parseSerial(reply, len)));

  c.send_cmd(CMD_SIGNATURE, nullptr, 0);
  len = c.get_cmd(replyArea);
  if (len < 0) return 4;
  c.chipSignature = parseSignature(reply, len);
  return 0;
}

}  // namespace

int bInfoClick(Session& s, Button clicked, const std::string& portName, const std::string& baudText,
               int family) {
  if (portName.empty()) return 0;
  Reporter& r = s.report;
  s.DisableAll();
  r.clearLog();
  r.poruka("Connecting...");
  if (const int err = connectSteps(s, clicked, portName, baudText)) {
    r.poruka(errorLine(err));
    s.conn.closecom();
    s.enableDefault();
    r.poruka("");
    return err;
  }
  s.setProgress(s.maxValue());
  r.poruka("");
  s.EnableAfterClick(clicked, family);
  r.poruka("");
  return 0;
}

}  // namespace quillet::device
