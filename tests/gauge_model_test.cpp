// The gauge's numbers as the operations set them.
#include <gtest/gtest.h>

#include "device/gauge_model.h"

namespace quillet::device {
namespace {

TEST(Gauge, ClampsAndShowsTruncatedPercent) {
  GaugeModel g;
  g.setMaxValue(60);
  // Progress past the maximum is held at it: 70 against 60 shows 60 and 100 percent.
  g.setProgress(70);
  EXPECT_EQ(g.progress(), 60);
  EXPECT_EQ(g.percent(), 100);
  g.setMaxValue(100);
  g.setProgress(40);
  // Lowering the maximum pulls progress 40 down to the new 10.
  g.setMaxValue(10);
  EXPECT_EQ(g.progress(), 10);
  g.setProgress(-5);
  EXPECT_EQ(g.progress(), 0);
  g.setMaxValue(3);
  g.setProgress(2);
  // 2 of 3 is 66.6 percent, cut to 66 rather than rounded.
  EXPECT_EQ(g.percent(), 66);
  // A maximum of 0 shows 0 percent.
  g.setMaxValue(0);
  EXPECT_EQ(g.percent(), 0);
}

}  // namespace
}  // namespace quillet::device
