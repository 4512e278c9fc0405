/*
 * Session's lasting state sits under one mutex. Gauge changes are forwarded to the Reporter while
 * that lock is held, so the face receives them in the order they were made. bInfoClick runs
 * connectSteps: open the port, wait for sync, then ask for the version, serial and signature. Each
 * step's first failure is returned as a bare error code. bInfoClick alone logs that error, as
 * PortGone if the port vanished, and closes the port. The device is stored only when every step
 * succeeds.
 */
#include "device/session.h"

#include <array>
#include <stdexcept>

#include "device/catalogue.h"
#include "link/port_list.h"
#include "link/protocol.h"

namespace quillet::device {

using namespace quillet::link;

void Session::disconnect() {
  conn.closecom();
  report.logLine("Disconnected.");
  report.logLine("");
}

Error Session::failure(Error e) const {
  // While the connection is not gone, e passes through unchanged; otherwise it is rewrapped with
  // the port's label.
  if (!conn.gone()) return e;
  return portGone(e, link::portLabel(portName()));
}

Error Session::failOperation(Error e) {
  // failure runs first so the error logged and the error returned are the same one.
  e = failure(std::move(e));
  report.logLine(LogLine::failure(e));
  disconnect();
  report.logLine("");
  return e;
}

void Session::setProgress(int value) {
  std::lock_guard lock(m_);
  gauge_.setProgress(value);
  // The clamped value is forwarded, not the value asked for, so the face always shows what the
  // gauge holds.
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

void Session::setRunState(RunState state) {
  std::lock_guard lock(m_);
  run_ = state;
}

DeviceInfo Session::device() const {
  std::lock_guard lock(m_);
  return device_;
}

void Session::setDevice(DeviceInfo info) {
  std::lock_guard lock(m_);
  device_ = std::move(info);
}

std::string Session::portName() const {
  std::lock_guard lock(m_);
  return portName_;
}

void Session::setPortName(std::string name) {
  std::lock_guard lock(m_);
  portName_ = std::move(name);
}

namespace {

// The connect steps after the port list check.
Result<DeviceInfo> connectSteps(Session& s, ConnectAs as, const std::string& portName, const std::string& baudText) {
  Connection& c = s.conn;
  Reporter& r = s.report;
  std::uint32_t baud = 0;
  try {
    // stoul throws for non-numeric or out-of-range text, and either case becomes BadSpeed.
    baud = static_cast<std::uint32_t>(std::stoul(baudText));
  } catch (const std::exception&) {
    return ErrorCode::BadSpeed;
  }
  if (!c.createcom(devicePathFor(portName), baud, 0, 8, 0))
    return Error{ErrorCode::PortNotOpened, c.openFailure().text, c.openFailure().kind};
  c.comtimeouts(kConnectReadMs);
  c.setdtr();
  c.pause(400);

  s.setProgress(0);
  s.setMaxValue(60);
  // waitsync reports each try as progress against a maximum of 60. Tries beyond 60 are clamped,
  // and success fills the gauge.
  if (!c.waitsync([&s](int tries) { s.setProgress(tries); })) return ErrorCode::NoReadyByte;
  s.setProgress(s.maxValue());
  c.draincom();
  c.comtimeouts(kCommandReadMs);

  std::array<std::uint8_t, 256> reply{};
  c.send_cmd(CMD_VERSION, nullptr, 0);
  int len = c.get_cmd(reply);
  // A negative length means no reply came; each reply is read into the same 256-byte buffer.
  if (len < 0) return ErrorCode::NoVersionReply;
  DeviceInfo info;
  info.version.assign(reinterpret_cast<const char*>(reply.data()), static_cast<std::size_t>(len));
  r.logLine("Connected.");
  r.logLine("");
  r.logLine({Phrase::Version, info.version});
  // A version containing "eee " is Full, and Full wins if both markers appear. Text with neither
  // marker is refused after the version has been logged.
  const bool full = info.version.find("eee ") != std::string::npos;
  const bool lite = info.version.find("eep ") != std::string::npos;
  if (!full && !lite) {
    r.logLine("Wrong device detected!");
    return ErrorCode::WrongDevice;
  }
  info.kind = full ? DeviceKind::Full : DeviceKind::Lite;
  // Lite is refused only for a SPY connect; Programmer goes on.
  if (lite && as == ConnectAs::Spy) {
    r.logLine("Lite version detected. Option not supported!");
    return ErrorCode::LiteVersion;
  }

  c.send_cmd(CMD_SERIAL, nullptr, 0);
  len = c.get_cmd(reply);
  if (len < 0) return ErrorCode::NoSerialReply;
  info.serial = parseSerial(reply.data(), len);
  r.logLine({Phrase::SerialNumber, std::to_string(info.serial)});

  c.send_cmd(CMD_SIGNATURE, nullptr, 0);
  len = c.get_cmd(reply);
  if (len < 0) return ErrorCode::NoSignatureReply;
  info.signature = parseSignature(reply.data(), len);
  return info;
}

}  // namespace

Result<DeviceInfo> bInfoClick(Session& s, ConnectAs as, const std::string& portName, const std::string& baudText) {
  // Returns before anything is logged and before the port name is stored.
  if (portName.empty()) return ErrorCode::NoPortNamed;
  s.setPortName(portName);
  Reporter& r = s.report;
  r.clearLog();
  r.logLine("Connecting...");
  Result<DeviceInfo> result = connectSteps(s, as, portName, baudText);
  if (!result) result = s.failure(result.error());
  if (!result) {
    r.logLine(LogLine::failure(result.error()));
    // closecom rather than disconnect, so a failed connect never logs "Disconnected.".
    s.conn.closecom();
    r.logLine("");
    return result;
  }
  // The device is replaced only on success, so a failed connect leaves the previous one in place.
  s.setDevice(result.value());
  s.setProgress(s.maxValue());
  r.logLine("");
  r.logLine("");
  return result;
}

}  // namespace quillet::device
