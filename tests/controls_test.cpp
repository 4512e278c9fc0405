// The control sets, EnableAfterClick and the gauge's numbers.
#include <gtest/gtest.h>

#include "device/controls.h"
#include "device/gauge_model.h"

namespace quillet::device {
namespace {

// Joins the names of the enabled controls with single spaces, in Control index order. An empty
// string, as for Busy, means no control is on. It relies on each index 0..kControlCount-1
// converting to a Control by static_cast.
std::string enabledNames(ControlSet s) {
  std::string out;
  const Enables e = enablesOf(s);
  for (std::size_t i = 0; i < kControlCount; ++i)
    if (e[i]) out += std::string(out.empty() ? "" : " ") + controlName(static_cast<Control>(i));
  return out;
}

// Whole strings are compared, so each row checks that its listed controls are on, that every other
// control is off, and that they come in index order.
TEST(ControlSets, EachSetEnablesExactlyItsControls) {
  EXPECT_EQ(enabledNames(ControlSet::Idle), "bInfo cbFamily cbModel SviCOMovi cbBaud bInfoProg");
  EXPECT_EQ(enabledNames(ControlSet::Busy), "");
  EXPECT_EQ(enabledNames(ControlSet::SpyMicrowire), "bUpload bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::SpyI2C), "bStart bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::ImageReady), "bUpload bStart rgDebug bDownload bDisconnect");
  EXPECT_EQ(enabledNames(ControlSet::Running), "bStart");
  EXPECT_EQ(enabledNames(ControlSet::ProgrammerReady), "bReadEE bWriteEE bDisconnect_prog");
}

// One click to judge: the button, the family text, the button's caption, and the set expected;
// nullopt means afterClickSet chooses no set.
struct AfterClickCase {
  Button button;
  const char* family;
  const char* caption;
  std::optional<ControlSet> result;
};

class EnableAfterClick : public ::testing::TestWithParam<AfterClickCase> {};

TEST_P(EnableAfterClick, ChoosesTheSet) {
  const auto& c = GetParam();
  EXPECT_EQ(afterClickSet(c.button, c.family, c.caption), c.result);
}

// Family must be exactly "I2C" for bInfo to pick SpyI2C: "i2c" and "" fall to SpyMicrowire. For
// bStart the caption decides: "Stop …" gives Running, "Start Sniffer" gives SpyI2C, and "Start
// Emulator" gives ImageReady. A caption differing only in case, an unknown caption, or bDisconnect
// gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnableAfterClick,
    ::testing::Values(AfterClickCase{Button::bInfo, "I2C", "Start Sniffer", ControlSet::SpyI2C},
                      AfterClickCase{Button::bInfo, "Microwire", "Start Emulator", ControlSet::SpyMicrowire},
                      AfterClickCase{Button::bInfo, "", "", ControlSet::SpyMicrowire},
                      AfterClickCase{Button::bInfo, "i2c", "", ControlSet::SpyMicrowire},
                      AfterClickCase{Button::bUpload, "I2C", "", ControlSet::ImageReady},
                      AfterClickCase{Button::bDownload, "Microwire", "", ControlSet::ImageReady},
                      AfterClickCase{Button::bStart, "Microwire", "Stop Emulator", ControlSet::Running},
                      AfterClickCase{Button::bStart, "I2C", "Stop Sniffer", ControlSet::Running},
                      AfterClickCase{Button::bStart, "I2C", "Start Sniffer", ControlSet::SpyI2C},
                      AfterClickCase{Button::bStart, "Microwire", "Start Emulator", ControlSet::ImageReady},
                      AfterClickCase{Button::bStart, "Microwire", "start Emulator", std::nullopt},
                      AfterClickCase{Button::bStart, "Microwire", "Go", std::nullopt},
                      AfterClickCase{Button::bInfoProg, "I2C", "", ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bReadEE, "", "", ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bWriteEE, "", "", ControlSet::ProgrammerReady},
                      AfterClickCase{Button::bDisconnect, "Microwire", "Start Emulator", std::nullopt}));

// Progress is clamped into 0..max: 70 against max 60 reads 60, and -5 reads 0. Percent truncates,
// so 2 of 3 is 66, not 67; a max of 0 gives 0 rather than a division.
TEST(Gauge, ClampsAndShowsTruncatedPercent) {
  GaugeModel g;
  g.setMaxValue(60);
  g.setProgress(70);
  EXPECT_EQ(g.progress(), 60);
  EXPECT_EQ(g.percent(), 100);
  g.setMaxValue(100);
  g.setProgress(40);
  // Lowering the max re-clamps the stored progress: 40 becomes 10 without another setProgress.
  g.setMaxValue(10);
  EXPECT_EQ(g.progress(), 10);
  g.setProgress(-5);
  EXPECT_EQ(g.progress(), 0);
  g.setMaxValue(3);
  g.setProgress(2);
  EXPECT_EQ(g.percent(), 66);
  g.setMaxValue(0);
  EXPECT_EQ(g.percent(), 0);
}

}  // namespace
}  // namespace quillet::device
