// How the port list names its ports, and which one the window selects when it opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "link/port_list.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

TEST(PortLabel, AnnouncedSimulatorShowsByItsLinkNameEveryOtherPortByItsPath) {
  TempRuntimeDir runtime;
  const std::string dir = link::announceDir();
  EXPECT_EQ(link::portLabel(dir + "/tsim-a"), "tsim-a");
  EXPECT_EQ(link::portLabel("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(link::portLabel(dir + "/deeper/tsim-a"), dir + "/deeper/tsim-a");  // not an announcement
  EXPECT_EQ(link::portLabel(dir + "/"), dir + "/");
}

// A simulator killed before it could take its link away leaves it behind. The list leaves
// such a link out when its target is gone, or when the target changed after the link was
// made (the system gave the pseudo-terminal's number to a newer one).
TEST(AnnouncedPorts, LinksLeftByAKilledSimulatorAreNotListed) {
  TempRuntimeDir runtime;
  TempDir dir;
  ASSERT_TRUE(link::makeAnnounceDir());
  const std::string ann = link::announceDir();
  for (const char* name : {"live", "reused"}) writeFile(dir.file(name), {});
  for (const char* name : {"live", "gone", "reused"})
    ASSERT_EQ(symlink(dir.file(name).c_str(), (ann + "/" + name).c_str()), 0);
  const std::time_t hourAgo = std::time(nullptr) - 3600;
  const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (ann + "/reused").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  std::vector<std::string> announced;
  for (const auto& p : link::listPorts())
    if (p.starts_with(ann)) announced.push_back(p);
  EXPECT_THAT(announced, ::testing::ElementsAre(ann + "/live"));
}

struct StartCase {
  const char* name;
  std::vector<std::string> labels;  // announced ports are given by their link name
  std::string asked, saved;
  int selected;
};

class SelectAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(SelectAtStart, AskedPortWinsWhenListed) {
  TempRuntimeDir runtime;
  const StartCase& c = GetParam();
  std::vector<std::string> paths;
  for (const auto& l : c.labels) paths.push_back(l.front() == '/' ? l : link::announceDir() + "/" + l);
  const std::string asked = c.asked.rfind("ann:", 0) == 0 ? link::announceDir() + "/" + c.asked.substr(4) : c.asked;
  EXPECT_EQ(link::selectAtStart(paths, asked, c.saved), c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectAtStart,
    ::testing::Values(StartCase{"AskedByPathOverSaved", {"/dev/ttyS0", "tsim-a"}, "ann:tsim-a", "/dev/ttyS0", 1},
                      StartCase{"AskedByListedName", {"/dev/ttyS0", "tsim-b", "tsim-a"}, "tsim-a", "/dev/ttyS0", 2},
                      StartCase{"AskedButGoneSelectsNone", {"/dev/ttyS0", "/dev/ttyUSB0"}, "ann:tsim-a",
                                "/dev/ttyUSB0", -1},
                      StartCase{"NoneAskedTakesSaved", {"/dev/ttyS0", "/dev/ttyUSB0"}, "", "/dev/ttyUSB0", 1},
                      StartCase{"NothingKnownTakesTheFirst", {"/dev/ttyS0", "tsim-a"}, "", "", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillet::testing
