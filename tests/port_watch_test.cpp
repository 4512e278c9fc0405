// The port watch (TRegMonitorThread) and how the list keeps its selection after a refill.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "link/port_list.h"
#include "link/port_watch.h"
#include "tests/sim_process.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts notices; can hold the watch thread inside Notify like a window that is busy.
class Notices {
 public:
  // Each notice counts itself and wakes any waitFor, then blocks on the same condition variable
  // until hold(false). While held, the watch thread stays inside the callback, which is how these
  // tests stand in for a busy window.
  link::TRegMonitorThread::Notify callback() {
    return [this] {
      std::unique_lock lock(m_);
      ++count_;
      cv_.notify_all();
      // The wait releases m_ while it blocks, so waitFor, count and hold can still take the lock
      // while the watch thread is held here.
      cv_.wait(lock, [this] { return !held_; });
    };
  }
  // Waits until at least n notices came; false after the time ran out.
  bool waitFor(int n, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(m_);
    // The predicate is checked before any waiting, so notices that already came are counted. The
    // result is false only when the limit passes with fewer than n.
    return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(m_);
    return count_;
  }
  // notify_all wakes a callback blocked at the hold, which lets the watch thread leave Notify once
  // on is false.
  void hold(bool on) {
    std::lock_guard lock(m_);
    held_ = on;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
  bool held_ = false;
};

class PortWatch : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place. If it fails, folder stays empty.
  PortWatch() {
    char pattern[] = "/tmp/quillet-watch-XXXXXX";
    if (const char* made = mkdtemp(pattern)) folder = made;
  }
  ~PortWatch() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Creates the entry, or rewrites it if it is already there; the temporary stream closes at the
  // end of the statement.
  void touch(const std::string& name) { std::ofstream(folder + "/" + name) << "x"; }

  TempRuntimeDir runtime;
  std::string folder;
  Notices notices;  // outlives the watch, which may still call it while it is destroyed
};

TEST_F(PortWatch, CreatingAndRemovingAnEntryEachGiveANotice) {
  link::TRegMonitorThread watch(notices.callback(), {folder, link::announceDir()});
  ASSERT_TRUE(watch.start());
  touch("ttyUSB0");
  ASSERT_TRUE(notices.waitFor(1));
  fs::rename(folder + "/ttyUSB0", folder + "/ttyUSB1");
  ASSERT_TRUE(notices.waitFor(2));
  fs::remove(folder + "/ttyUSB1");
  EXPECT_TRUE(notices.waitFor(3));
}

// The first notice is held inside Notify while 20 entries are made. After the release, at least
// one more notice comes, and 100 ms later the count is still exactly 2, so the whole burst yields
// a single notice.
TEST_F(PortWatch, ChangesWhileTheWindowIsBusyMakeOneMoreNotice) {
  link::TRegMonitorThread watch(notices.callback(), {folder});
  ASSERT_TRUE(watch.start());
  notices.hold(true);
  touch("first");
  ASSERT_TRUE(notices.waitFor(1));
  for (int i = 0; i < 20; ++i) touch("burst" + std::to_string(i));
  notices.hold(false);
  ASSERT_TRUE(notices.waitFor(2));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(notices.count(), 2);
}

TEST_F(PortWatch, SimulatorStartingAndEndingGiveNotices) {
  link::TRegMonitorThread watch(notices.callback(), {folder, link::announceDir()});
  ASSERT_TRUE(watch.start());
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  ASSERT_TRUE(notices.waitFor(1));
  const int before = notices.count();
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_TRUE(notices.waitFor(before + 1));
}

// halt has to return within 2 s even while the thread is stuck inside Notify. Neither the entry
// made after halt nor the one made after the release may bring a second notice.
TEST_F(PortWatch, HaltReturnsAtOnceWhileANoticeIsBlockedAndNoNoticeFollows) {
  link::TRegMonitorThread watch(notices.callback(), {folder});
  ASSERT_TRUE(watch.start());
  notices.hold(true);
  touch("plugged");
  ASSERT_TRUE(notices.waitFor(1));  // the watch thread now waits inside Notify

  auto halted = std::async(std::launch::async, [&] { watch.halt(); });
  const bool returned = halted.wait_for(2s) == std::future_status::ready;
  touch("after-halt");
  // The hold is released before the ASSERT, so a failed wait does not leave the thread blocked in
  // Notify when the test ends.
  notices.hold(false);  // lets the thread go even when halt() hung
  ASSERT_TRUE(returned);
  touch("later");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(notices.count(), 1);
}

// Given no folders, the watch creates the announce folder itself on start, as a directory with
// mode 0700.
TEST_F(PortWatch, DefaultWatchCreatesThePrivateAnnounceFolder) {
  const fs::path dir = link::announceDir();
  ASSERT_FALSE(fs::exists(dir));
  link::TRegMonitorThread watch([] {});
  EXPECT_TRUE(watch.start());
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The only folder given does not exist, so start returns false.
TEST_F(PortWatch, NothingToWatchFailsToStart) {
  link::TRegMonitorThread watch(notices.callback(), {folder + "/missing"});
  EXPECT_FALSE(watch.start());
}

struct SelectCase {
  const char* name;
  std::vector<std::string> items;
  std::string previous;
  int selected;
};

class SelectAfterRefresh : public ::testing::TestWithParam<SelectCase> {};

// The expected index is the first entry equal to previous as whole text, ignoring case; otherwise
// 0, or -1 for an empty list. For example, "com3" against {"/dev/ttyS0", "COM3"} gives 1, and
// "/dev/ttyUSB1" does not match "/dev/ttyUSB10".
TEST_P(SelectAfterRefresh, KeepsTheSamePortOrFallsBack) {
  const SelectCase& c = GetParam();
  EXPECT_EQ(link::selectAfterRefresh(c.items, c.previous), c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectAfterRefresh,
    ::testing::Values(SelectCase{"Kept", {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}, "/dev/ttyUSB1", 2},
                      SelectCase{"KeptWithoutRegardToCase", {"/dev/ttyS0", "COM3"}, "com3", 1},
                      SelectCase{"FirstOfTwoEqual", {"COM3", "com3"}, "Com3", 0},
                      SelectCase{"WholeTextOnly", {"/dev/ttyUSB10", "/dev/ttyUSB1"}, "/dev/ttyUSB1", 1},
                      SelectCase{"GoneGivesTheFirst", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyACM0", 0},
                      SelectCase{"NothingSelectedBeforeGivesTheFirst", {"/dev/ttyS0"}, "", 0},
                      SelectCase{"EmptyListSelectsNothing", {}, "/dev/ttyUSB0", -1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillet::testing
