// Model names as users type them (job/models.h): found whatever the case or the blank's
// spelling, and the guesses offered for a mistyped name, a model's or a command's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/models.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Models, NearMissesOfCommandsAndModels) {
  const std::vector<std::string> commands = {"ports", "models", "info", "chip", "emu", "sniff", "help"};
  EXPECT_THAT(job::nearMisses("prots", commands), ElementsAre("ports"));
  EXPECT_THAT(job::nearMisses("modles", commands), ElementsAre("models"));
  EXPECT_THAT(job::nearMisses("snif", commands), ElementsAre("sniff"));
  EXPECT_THAT(job::nearMisses("foo", commands), IsEmpty());
  EXPECT_THAT(job::nearMisses("", commands), IsEmpty());

  const auto models = job::allModelNames();
  EXPECT_THAT(job::nearMisses("93c66", models), ElementsAre("93c66 8bit", "93c66 16bit"));
  EXPECT_THAT(job::nearMisses("93C86-8", models), ElementsAre("93c86 8bit"));
  EXPECT_THAT(job::nearMisses("24c20", models), ElementsAre("24c02"));
  EXPECT_THAT(job::nearMisses("24c", models), IsEmpty());  // too many to guess from
  EXPECT_EQ(job::alternatives({"a"}, "\""), "\"a\"");
  EXPECT_EQ(job::alternatives({"a", "b", "c"}, "'"), "'a', 'b' or 'c'");
}

TEST(Models, FoundAsTyped) {
  ASSERT_TRUE(job::findModel("93C66-16bit"));
  EXPECT_EQ(job::findModel("93C66-16bit")->model, 5);
  EXPECT_EQ(job::findModel("24c1024")->family, 1);
  EXPECT_FALSE(job::findModel("93c66"));
}

}  // namespace
}  // namespace quillet::testing
