/*
 * Maps each control set to the controls it enables, names controls and sets for display, and
 * chooses the set that follows a click. make turns a list of controls into an Enables array
 * indexed by each Control's value, with every other entry false, so Busy enables nothing.
 * afterClickSet reads the family's text and the start button's caption to choose a set. It returns
 * nothing for a caption it does not recognise and for buttons it does not handle, such as both
 * Disconnects.
 */
#include "device/controls.h"

namespace quillet::device {

namespace {

using C = Control;

// Listing a control twice just sets it true again.
constexpr Enables make(std::initializer_list<Control> on) {
  Enables e{};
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
  return make({});
}

const char* controlName(Control c) {
  // The array is indexed by Control's value, so its order must match the enum's declaration order.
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

std::optional<ControlSet> afterClickSet(Button clicked, std::string_view familyText,
                                        std::string_view startCaption) {
  // Only the exact text I2C counts as I2C; any other family text is treated as Microwire.
  const bool i2c = familyText == "I2C";
  switch (clicked) {
    case Button::bInfo:
      return i2c ? ControlSet::SpyI2C : ControlSet::SpyMicrowire;
    case Button::bUpload:
    case Button::bDownload:
      return ControlSet::ImageReady;
    case Button::bStart:
      // Captions are matched by prefix. One starting with Start gives SpyI2C for I2C and
      // ImageReady otherwise, one starting with Stop gives Running, and any other gives nothing.
      if (startCaption.starts_with("Start")) return i2c ? ControlSet::SpyI2C : ControlSet::ImageReady;
      if (startCaption.starts_with("Stop")) return ControlSet::Running;
      return std::nullopt;
    case Button::bInfoProg:
    case Button::bReadEE:
    case Button::bWriteEE:
      return ControlSet::ProgrammerReady;
    // Both Disconnect buttons land here and leave the set unchanged.
    default:
      return std::nullopt;
  }
}

}  // namespace quillet::device
