// The fourteen switchable controls, the seven sets they form, and which set follows a
// successful click.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillet::device {

enum class Control : std::size_t {
  bInfo, cbFamily, cbModel, SviCOMovi, cbBaud, bInfoProg,
  bUpload, bStart, rgDebug, bDownload, bDisconnect,
  bReadEE, bWriteEE, bDisconnect_prog,
};
inline constexpr std::size_t kControlCount = 14;

enum class ControlSet { Idle, Busy, SpyMicrowire, SpyI2C, ImageReady, Running, ProgrammerReady };

// The buttons whose click handlers end in EnableAfterClick (and the two Disconnects).
enum class Button { bInfo, bInfoProg, bUpload, bDownload, bStart, bReadEE, bWriteEE, bDisconnect, bDisconnect_prog };

using Enables = std::array<bool, kControlCount>;

Enables enablesOf(ControlSet set);
const char* controlName(Control c);
const char* setName(ControlSet s);

// The set EnableAfterClick applies, or nothing when it changes nothing.
std::optional<ControlSet> afterClickSet(Button clicked, std::string_view familyText,
                                        std::string_view startCaption);

}  // namespace quillet::device
