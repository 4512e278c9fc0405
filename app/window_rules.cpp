/*
 * Holds the window's fixed rules as plain functions with no state of their own: which controls
 * each set enables, the display names of controls and sets, which set follows a clicked button's
 * operation, the Start caption and the status sentence for an error. The window calls
 * afterClickSet or setAfter to pick a set and enablesOf to turn that set into one flag per
 * control.
 */
#include "app/window_rules.h"

#include <cctype>
#include <initializer_list>

#include "device/catalogue.h"

namespace quillet::app {

namespace {

using C = Control;

// The array is value-initialised, so every control not listed stays false; an empty list gives an
// all-off array.
constexpr Enables make(std::initializer_list<Control> on) {
  Enables e{};
  // Indexes by the enum's underlying value, so each Control must stay below kControlCount.
  for (Control c : on) e[static_cast<std::size_t>(c)] = true;
  return e;
}

}  // namespace

Enables enablesOf(ControlSet set) {
  switch (set) {
    case ControlSet::Idle:
      return make({C::bInfo, C::cbFamily, C::cbModel, C::SviCOMovi, C::cbBaud, C::bInfoProg});
    case ControlSet::Busy:
      return make({});
    case ControlSet::SpyMicrowire:
      return make({C::bUpload, C::bDisconnect});
    case ControlSet::SpyI2C:
      return make({C::bStart, C::bDisconnect});
    case ControlSet::ImageReady:
      return make({C::bUpload, C::bStart, C::rgDebug, C::bDownload, C::bDisconnect});
    case ControlSet::Running:
      return make({C::bStart});
    case ControlSet::ProgrammerReady:
      return make({C::bReadEE, C::bWriteEE, C::bDisconnect_prog});
  }
  // Reached only for a value outside the enumerators; it enables nothing, as Busy does.
  return make({});
}

const char* controlName(Control c) {
  // Looked up by underlying value, so this order must match Control's declaration order: bStart is
  // 7 and gives "bStart".
  static constexpr const char* names[kControlCount] = {
      "bInfo", "cbFamily", "cbModel", "SviCOMovi", "cbBaud", "bInfoProg", "bUpload",
      "bStart", "rgDebug", "bDownload", "bDisconnect", "bReadEE", "bWriteEE", "bDisconnect_prog"};
  return names[static_cast<std::size_t>(c)];
}

const char* setName(ControlSet s) {
  switch (s) {
    case ControlSet::Idle: return "Idle";
    case ControlSet::Busy: return "Busy";
    case ControlSet::SpyMicrowire: return "SPY Microwire";
    case ControlSet::SpyI2C: return "SPY I2C";
    case ControlSet::ImageReady: return "Image ready";
    case ControlSet::Running: return "Running";
    case ControlSet::ProgrammerReady: return "Programmer ready";
  }
  return "?";
}

std::optional<ControlSet> afterClickSet(Button clicked, int family, device::RunState run) {
  // Only kFamilyI2C counts as I2C; every other family takes the Microwire branches.
  const bool i2c = family == device::kFamilyI2C;
  switch (clicked) {
    case Button::bInfo:
      return i2c ? ControlSet::SpyI2C : ControlSet::SpyMicrowire;
    case Button::bUpload:
    case Button::bDownload:
      return ControlSet::ImageReady;
    case Button::bStart:
      // After a stop the I2C family goes back to SpyI2C and any other family to ImageReady.
      if (run == device::RunState::Running) return ControlSet::Running;
      return i2c ? ControlSet::SpyI2C : ControlSet::ImageReady;
    case Button::bInfoProg:
    case Button::bReadEE:
    case Button::bWriteEE:
      return ControlSet::ProgrammerReady;
    case Button::bDisconnect:
    case Button::bDisconnect_prog:
      // No set means the caller leaves the enables as they are.
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ControlSet> setAfter(Button clicked, int family, device::RunState run, bool failed) {
  // A failure decides first, so even a failed Disconnect gives Idle.
  if (failed) return ControlSet::Idle;
  return afterClickSet(clicked, family, run);
}

ControlSet setAfterFileError(FileStep step, ControlSet before) {
  // Only First keeps the set the click found; Midway always gives Busy.
  return step == FileStep::First ? before : ControlSet::Busy;
}

std::string startCaption(int family, device::RunState state) {
  // Any family but Microwire is captioned as the sniffer, and any state but Stopped gives a Stop
  // caption.
  const bool emulator = family == device::kFamilyMicrowire;
  if (state == device::RunState::Stopped) return emulator ? "Start Emulator" : "Start Sniffer";
  return emulator ? "Stop Emulator" : "Stop Sniffer";
}

std::string statusSentence(const device::Error& e, const std::string& port) {
  using device::ErrorCode;
  std::string what = device::meaning(e.code);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
  switch (e.code) {
    case ErrorCode::PortGone: return "The device on " + port + " went away; connect again once it is back.";
    case ErrorCode::PortNotOpened: return port + " could not be opened: " + device::openReason(e) + ".";
    case ErrorCode::NoPortNamed:
    case ErrorCode::BadSpeed: return device::sentence(e);
    // Connect closed the port itself; connecting again is the same click.
    case ErrorCode::NoReadyByte:
    case ErrorCode::NoVersionReply:
    case ErrorCode::WrongDevice:
    case ErrorCode::NoSerialReply:
    case ErrorCode::NoSignatureReply: return what + " on " + port + ".";
    case ErrorCode::LiteVersion: return what + " on " + port + "; it connects as a programmer.";
    default:
      // A file's error shows in its own message box; a step's failure closed the port.
      if (e.isFileError()) return device::sentence(e);
      return what + " on " + port + "; connect again to go on.";
  }
}

}  // namespace quillet::app
