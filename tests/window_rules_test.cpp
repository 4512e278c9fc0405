// The window's control sets, the set after each click, and the Start caption.
#include <gtest/gtest.h>

#include "app/window_rules.h"
#include "device/catalogue.h"

namespace quillet::app {
namespace {

using device::RunState;

// Walks every control index in Control order and joins the names of the enabled ones with single
// spaces; a set with none gives "", as Busy expects.
std::string enabledNames(ControlSet s) {
  std::string out;
  const Enables e = enablesOf(s);
  for (std::size_t i = 0; i < kControlCount; ++i)
    if (e[i]) out += std::string(out.empty() ? "" : " ") + controlName(static_cast<Control>(i));
  return out;
}

// Exact strings: enabling another control in a set, or reordering Control, changes the expected
// text.
TEST(ControlSets, EachSetEnablesExactlyItsControls) {
  EXPECT_EQ(enabledNames(ControlSet::Idle), "bInfo cbFamily cbModel SviCOMovi cbBaud bInfoProg");
  EXPECT_EQ(enabledNames(ControlSet::Busy), "");
  EXPECT_EQ(enabledNames(ControlSet::SpyMicrowire), "bUpload bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::SpyI2C), "bStart bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::ImageReady), "bUpload bStart rgDebug bDownload bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::Running), "bStart");
  EXPECT_EQ(enabledNames(ControlSet::ProgrammerReady), "bReadEE bWriteEE bDisconnect_prog");
}

// One row of the table below; result is std::nullopt where setAfter names no set, as for
// bDisconnect.
struct AfterClickCase {
  Button button;
  int family;
  RunState run;
  bool failed;
  std::optional<ControlSet> result;
};

class EnableAfterClick : public ::testing::TestWithParam<AfterClickCase> {};

// Each row runs on its own, so a failure reports the row's parameters.
TEST_P(EnableAfterClick, ChoosesTheSetFromTheRunStateAndTheResult) {
  const auto& c = GetParam();
  EXPECT_EQ(setAfter(c.button, c.family, c.run, c.failed), c.result);
}

// Short names keep the rows of the table readable.
constexpr int kMw = device::kFamilyMicrowire;
constexpr int kI2c = device::kFamilyI2C;
constexpr auto kStopped = RunState::Stopped;
constexpr auto kRunning = RunState::Running;

// Family -1 gets the Microwire set, as a known Microwire family does; a stopped bStart goes back
// to SpyI2C for I2C but to ImageReady for Microwire; any row with failed set expects Idle.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnableAfterClick,
    ::testing::Values(AfterClickCase{Button::bInfo, kI2c, kStopped, false, ControlSet::SpyI2C},
                      AfterClickCase{Button::bInfo, kMw, kStopped, false, ControlSet::SpyMicrowire},
                      AfterClickCase{Button::bInfo, -1, kStopped, false, ControlSet::SpyMicrowire},
                      AfterClickCase{Button::bUpload, kI2c, kStopped, false, ControlSet::ImageReady},
                      AfterClickCase{Button::bDownload, kMw, kStopped, false, ControlSet::ImageReady},
                      AfterClickCase{Button::bStart, kMw, kRunning, false, ControlSet::Running},
                      AfterClickCase{Button::bStart, kI2c, kRunning, false, ControlSet::Running},
                      AfterClickCase{Button::bStart, kI2c, kStopped, false, ControlSet::SpyI2C},
                      AfterClickCase{Button::bStart, kMw, kStopped, false, ControlSet::ImageReady},
                      AfterClickCase{Button::bInfoProg, kI2c, kStopped, false, ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bReadEE, kMw, kStopped, false, ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bWriteEE, kMw, kStopped, false, ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bDisconnect, kMw, kStopped, false, std::nullopt},
                      // A failed operation closed the port, whatever the button.
                      AfterClickCase{Button::bInfo, kI2c, kStopped, true, ControlSet::Idle},
                      AfterClickCase{Button::bStart, kMw, kRunning, true, ControlSet::Idle},
                      AfterClickCase{Button::bWriteEE, kMw, kStopped, true, ControlSet::Idle}));

// A file that failed midway leaves Busy whatever came before; one read first leaves the set
// the click found, whichever it was.
TEST(FileErrorSet, BusyMidwayAsBeforeWhenReadFirst) {
  // Each row gives the step the file failed at, the set when the click came, and the set expected
  // after.
  const struct {
    FileStep step;
    ControlSet before, after;
  } cases[] = {
      {FileStep::Midway, ControlSet::SpyMicrowire, ControlSet::Busy},
      {FileStep::Midway, ControlSet::ImageReady, ControlSet::Busy},
      {FileStep::Midway, ControlSet::ProgrammerReady, ControlSet::Busy},
      {FileStep::First, ControlSet::ProgrammerReady, ControlSet::ProgrammerReady},
      {FileStep::First, ControlSet::ImageReady, ControlSet::ImageReady},
      {FileStep::First, ControlSet::SpyMicrowire, ControlSet::SpyMicrowire},
  };
  // The failure message names the step and the starting set, so a failing row can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(setAfterFileError(c.step, c.before), c.after)
        << (c.step == FileStep::First ? "first" : "midway") << " from " << setName(c.before);
}

// The family picks the word (Emulator for Microwire, Sniffer for I2C) and the run state picks
// Start or Stop.
TEST(StartCaption, FollowsTheFamilyAndTheRunState) {
  EXPECT_EQ(startCaption(kMw, kStopped), "Start Emulator");
  EXPECT_EQ(startCaption(kMw, kRunning), "Stop Emulator");
  EXPECT_EQ(startCaption(kI2c, kStopped), "Start Sniffer");
  EXPECT_EQ(startCaption(kI2c, kRunning), "Stop Sniffer");
}

// The status line after a failure: one sentence with the port, and what to do where there is
// something to do.
TEST(StatusSentence, NamesThePortAndWhatToDo) {
  using device::Error;
  using device::ErrorCode;
  // The first row's error comes from device::portGone and expects a different sentence than the
  // plain StopNoAnswer row; the BadSpeed sentence names no port.
  const std::pair<Error, std::string> cases[] = {
      {device::portGone(Error(ErrorCode::StopNoAnswer), "ttyUSB0"),
       "The device on ttyUSB0 went away; connect again once it is back."},
      {Error(ErrorCode::PortNotOpened, "Device or resource busy", link::OpenFailureKind::Busy),
       "ttyUSB0 could not be opened: the port is busy (another program has it open)."},
      {Error(ErrorCode::NoReadyByte), "No ready byte from the device on ttyUSB0."},
      {Error(ErrorCode::LiteVersion), "The Lite version has no emulator or sniffer on ttyUSB0; it connects as a programmer."},
      {Error(ErrorCode::SetupRefused), "The device refused the setup on ttyUSB0; connect again to go on."},
      {Error(ErrorCode::StopNoAnswer), "No answer to the stop polls on ttyUSB0; connect again to go on."},
      {Error(ErrorCode::BadSpeed), "The speed is not a number of bauds."},
  };
  // error.name() in the message tells which row failed.
  for (const auto& [error, text] : cases) EXPECT_EQ(statusSentence(error, "ttyUSB0"), text) << error.name();
}

}  // namespace
}  // namespace quillet::app
