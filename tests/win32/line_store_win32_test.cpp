// The log's line store on Win32: lines past the memory budget go to a scratch file that the
// system deletes once the store lets go of it, and a save appears only whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/bin_file.h"
#include "logstore/line_store.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

class LineStoreWin32 : public ::testing::Test {
 protected:
  LineStoreWin32() {
    dir = fs::temp_directory_path() / ("quillet-store-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir / "cache");
  }
  ~LineStoreWin32() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  logstore::StoreOptions smallBudget() const {
    logstore::StoreOptions o;
    o.spillFolder = (dir / "cache").string();
    o.memoryBudget = 256;
    o.chunkLines = 16;
    o.chunkBytes = 128;
    return o;
  }
  // Trace lines with now and then a text line, as a run logs them.
  static std::string sampleLine(std::uint64_t i) {
    if (i % 11 == 3) return "Emulator Started. " + std::string(i % 50, 'x');
    return std::string(logstore::traceText(static_cast<std::uint16_t>(i * 2654435761u)));
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
};

TEST_F(LineStoreWin32, LinesComeBackFromTheScratchFileWhichIsGoneOnceCleared) {
  constexpr std::uint64_t kLines = 5000;
  std::string expected;
  {
    logstore::LineStore store(smallBudget());
    for (std::uint64_t i = 0; i < kLines; ++i) {
      store.append(sampleLine(i));
      expected += sampleLine(i) + "\n";
    }
    EXPECT_EQ(store.spillError(), "");
    EXPECT_GT(store.spilledBytes(), 0u);
    EXPECT_GT(store.diskUse(), 0u);
    for (std::uint64_t i : {0ull, 17ull, 2501ull, kLines - 1}) EXPECT_EQ(store.line(i), sampleLine(i)) << i;

    store.snapshot().save((dir / "log.txt").string());
    EXPECT_EQ(contents(dir / "log.txt"), expected);
    store.clear();
    EXPECT_EQ(store.diskUse(), 0u);
    EXPECT_TRUE(fs::is_empty(dir / "cache"));
  }
  EXPECT_TRUE(fs::is_empty(dir / "cache"));
}

TEST_F(LineStoreWin32, CancelledSaveLeavesTheOldFileAndNoTemporary) {
  { std::ofstream(dir / "log.txt", std::ios::binary) << "the earlier log\n"; }
  logstore::LineStore store(smallBudget());
  for (std::uint64_t i = 0; i < 500; ++i) store.append(sampleLine(i));
  std::atomic<bool> cancel{true};
  store.snapshot().save((dir / "log.txt").string(), &cancel);
  EXPECT_EQ(contents(dir / "log.txt"), "the earlier log\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // cache, log.txt
}

}  // namespace
}  // namespace quillet::testing
