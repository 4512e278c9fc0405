// The Win32 link pieces that need no device: the driver's timeouts, the port list from a
// registry key, the watch on a key, and what the port opener refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "link/connection.h"
#include "link/port_list.h"
#include "link/port_watch.h"
#include "link/win32/comm_timeouts.h"
#include "link/win32/registry_keys.h"
#include "tests/win32/test_keys.h"

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;

struct TimeoutCase {
  const char* name;
  link::Timeouts in;
  DWORD interval, multiplier, constant, writeMultiplier, writeConstant;
};

class CommTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(CommTimeouts, KeepTheMeaningOfEveryPhase) {
  const TimeoutCase& c = GetParam();
  const COMMTIMEOUTS t = link::win32::commTimeoutsFor(c.in);
  EXPECT_EQ(t.ReadIntervalTimeout, c.interval);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, c.multiplier);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, c.constant);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.writeMultiplier);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, c.writeConstant);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CommTimeouts,
    ::testing::Values(
        TimeoutCase{"AfterOpen", link::createTimeouts(), 500, 0, 10000, 100, 1000},
        TimeoutCase{"Connect", link::commandTimeouts(50), 1500, 0, 50, 100, 1000},
        TimeoutCase{"Commands", link::commandTimeouts(5000), 1500, 0, 5000, 100, 1000},
        TimeoutCase{"Reader", link::commandTimeouts(10), 1500, 0, 10, 100, 1000},
        // Zero totals: what has arrived, at once (the driver alone would wait for ever).
        TimeoutCase{"ZeroTotalsReturnAtOnce", {700, 0, 0, 0, 0}, MAXDWORD, 0, 0, 0, 1},
        // MAXDWORD would select the driver's special modes; it stays a (long) time instead.
        TimeoutCase{"LongestStaysPlain", {MAXDWORD, MAXDWORD, 20, 0, MAXDWORD}, MAXDWORD - 1, MAXDWORD - 1, 20, 0,
                    MAXDWORD - 1}),
    [](const auto& info) { return info.param.name; });

TEST(PortList, ValuesInTheRegistrysOrderWithDuplicatesAndNoNumbers) {
  // Value names in the order the registry keeps them (Wine sorts by name, Windows by age, so
  // both agree here); the port names themselves are not sorted.
  TestKey key;
  key.setText(L"\\Device\\Serial0", L"COM7");
  key.setText(L"\\Device\\Serial1", L"COM12");
  key.setNumber(L"\\Device\\Serial2", 3);
  key.setText(L"\\Device\\Serial3", L"COM7");
  key.setText(L"\\Device\\VCP0", L"COM3");
  const auto name = link::win32::parseKeyName(key.name());
  ASSERT_TRUE(name);
  EXPECT_EQ(link::win32::portsFromKey(*name), (std::vector<std::string>{"COM7", "COM12", "COM7", "COM3"}));
}

TEST(PortList, MissingOrEmptyKeyGivesNoPorts) {
  TestKey key;
  const auto name = link::win32::parseKeyName(key.name());
  ASSERT_TRUE(name);
  EXPECT_TRUE(link::win32::portsFromKey(*name).empty());
  key.create();
  EXPECT_TRUE(link::win32::portsFromKey(*name).empty());
}

TEST(PortList, ListedNamesOpenThroughTheDevicePrefix) {
  EXPECT_EQ(link::devicePathFor("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(link::devicePathFor("COM12"), "\\\\.\\COM12");
}

TEST(PortOpener, RefusesWhatIsNoPort) {
  const auto open = link::systemPortOpener();
  EXPECT_FALSE(open("\\\\.\\COM250"));  // no such port
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  char exeUtf8[4 * MAX_PATH];
  WideCharToMultiByte(CP_UTF8, 0, exe, -1, exeUtf8, sizeof exeUtf8, nullptr, nullptr);
  EXPECT_FALSE(open(exeUtf8));  // a file, not a character device
}

// Counts notices; can hold the watch thread inside Notify like a window that is busy.
class Notices {
 public:
  link::TRegMonitorThread::Notify callback() {
    return [this] {
      std::unique_lock lock(m_);
      ++count_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !held_; });
    };
  }
  bool waitFor(int n, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(m_);
    return count_;
  }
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

TEST(RegistryPortWatch, ValueAddedChangedAndInASubkeyEachGiveANotice) {
  TestKey key;
  key.create();
  Notices notices;
  link::TRegMonitorThread watch(notices.callback(), {key.name()});
  ASSERT_TRUE(watch.start());
  key.setText(L"\\Device\\Serial0", L"COM3");
  ASSERT_TRUE(notices.waitFor(1));
  key.setText(L"\\Device\\Serial0", L"COM4");
  ASSERT_TRUE(notices.waitFor(2));
  key.setText(L"x", L"y", L"below");
  EXPECT_TRUE(notices.waitFor(3));
}

TEST(RegistryPortWatch, KeyThatAppearsLaterIsFollowedThroughItsParent) {
  TestKey key;
  key.createParent();  // as SERIALCOMM before the first port is plugged in
  Notices notices;
  link::TRegMonitorThread watch(notices.callback(), {key.name()});
  ASSERT_TRUE(watch.start());
  key.setText(L"\\Device\\Serial0", L"COM3");
  EXPECT_TRUE(notices.waitFor(1));
}

TEST(RegistryPortWatch, ChangesWhileTheWindowIsBusyMakeOneMoreNotice) {
  TestKey key;
  key.create();
  Notices notices;
  link::TRegMonitorThread watch(notices.callback(), {key.name()});
  ASSERT_TRUE(watch.start());
  notices.hold(true);
  key.setText(L"first", L"COM3");
  ASSERT_TRUE(notices.waitFor(1));
  for (int i = 0; i < 10; ++i) key.setText(L"burst" + std::to_wstring(i), L"COM" + std::to_wstring(10 + i));
  notices.hold(false);
  EXPECT_TRUE(notices.waitFor(2));
}

TEST(RegistryPortWatch, HaltReturnsAtOnceWhileANoticeIsBlockedAndNoNoticeFollows) {
  TestKey key;
  key.create();
  Notices notices;
  link::TRegMonitorThread watch(notices.callback(), {key.name()});
  ASSERT_TRUE(watch.start());
  notices.hold(true);
  key.setText(L"a", L"COM3");
  ASSERT_TRUE(notices.waitFor(1));  // the watch thread now waits inside Notify

  auto halted = std::async(std::launch::async, [&] { watch.halt(); });
  const bool returned = halted.wait_for(2s) == std::future_status::ready;
  key.setText(L"b", L"COM4");
  notices.hold(false);
  ASSERT_TRUE(returned);
  key.setText(L"c", L"COM5");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(notices.count(), 1);
}

TEST(RegistryPortWatch, HaltWhileWaitingEndsTheThreadWithoutANotice) {
  TestKey key;
  key.create();
  Notices notices;
  auto watch = std::make_unique<link::TRegMonitorThread>(notices.callback(), std::vector<std::string>{key.name()});
  ASSERT_TRUE(watch->start());
  watch->halt();
  key.setText(L"a", L"COM3");
  watch.reset();  // joins: the thread has ended on the halt, not on a change
  EXPECT_EQ(notices.count(), 0);
}

TEST(RegistryPortWatch, NothingToWatchFailsToStart) {
  Notices notices;
  link::TRegMonitorThread watch(notices.callback(), {"HKEY_NOWHERE\\x"});
  EXPECT_FALSE(watch.start());
}

}  // namespace
}  // namespace quillet::testing
