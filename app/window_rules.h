// The window's rules for its controls: the fourteen switchable controls, the seven sets they
// form, which set follows a click once its operation has ended, and the Start caption. The
// operations know nothing of these; the window applies them from the run state and each
// operation's result.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "device/session.h"

namespace quillet::app {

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

// The set EnableAfterClick applies once the clicked button's operation ended well, or nothing
// when it changes nothing. `run` is the run state after the operation (for Start: Running after
// a start, Stopped after a stop).
std::optional<ControlSet> afterClickSet(Button clicked, int family, device::RunState run);

// The set after the clicked button's operation ended: a failed one closed the port (Idle).
std::optional<ControlSet> setAfter(Button clicked, int family, device::RunState run, bool failed);

// Where a click's file failed, when it cannot be read or written: in the midst of its
// operation (Write and Upload read theirs after their first line, Read and Download write
// theirs once the device has sent everything), or first, before anything was logged or sent
// (Verify Chip and Compare Emulator).
enum class FileStep { Midway, First };

// The set a file error leaves, shown in its message box and never logged: midway the
// operation stopped where it was, its port open and its controls Busy; a file read first
// leaves the set the click found.
ControlSet setAfterFileError(FileStep step, ControlSet before);

// The Start caption for a family in a run state: "Start Emulator", "Stop Sniffer", ...
std::string startCaption(int family, device::RunState state);

// The status line after an operation that ended with e on port (as the list names it): one
// sentence that names the port and says what to do where there is something to do.
std::string statusSentence(const device::Error& e, const std::string& port);

}  // namespace quillet::app
