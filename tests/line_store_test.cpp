// The log's line store: lines come back as they went in, across the memory/disk boundary,
// trace lines kept as words, the scratch file gone when cleared, and saving a log that goes on
// growing, whole or not at all.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "emulator/run.h"
#include "files/bin_file.h"
#include "logstore/line_store.h"

using namespace quillet;
using logstore::LineStore;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A folder per test; the store's scratch files go to its "cache" folder.
class LineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quillet-store-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "cache");
  }
  void TearDown() override {
    if (locked) unlockFolder(dir / "out");
    fs::remove_all(dir);
  }

  // Small chunks and a small budget, so a few thousand lines already reach the disk.
  logstore::StoreOptions smallBudget() const {
    logstore::StoreOptions o;
    o.spillFolder = (dir / "cache").string();
    o.memoryBudget = 256;
    o.chunkLines = 16;
    o.chunkBytes = 128;
    return o;
  }

  // Trace lines with now and then a text line of some length, as a run logs them.
  static std::string sampleLine(std::uint64_t i) {
    if (i % 37 == 5) return "";
    if (i % 11 == 3) return "Emulator Started. " + std::string(i % 50, 'x') + " \xC2\xB5";
    return emulator::traceLine(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i >> 3));
  }

  std::vector<std::string> all(const LineStore& s) const {
    std::vector<std::string> out;
    s.forEach(0, s.size(), [&](std::uint64_t i, std::string_view t) {
      EXPECT_EQ(i, out.size());
      out.emplace_back(t);
    });
    return out;
  }

  // A folder nobody may write into, not even root.
  void lockFolder(const fs::path& p) {
    ::chmod(p.c_str(), 0555);
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
    locked = true;
  }
  static void unlockFolder(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
    ::chmod(p.c_str(), 0755);
  }

  fs::path dir;
  bool locked = false;
};

}  // namespace

// The trace form and the word are one to one; anything else is text.
TEST(TraceWord, EveryWordRoundTripsAndOtherLinesStayText) {
  for (std::uint32_t w = 0; w < 65536; ++w) {
    const std::string line = emulator::traceLine(static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8));
    ASSERT_EQ(logstore::traceText(static_cast<std::uint16_t>(w)), line);
    ASSERT_EQ(logstore::traceWordOf(line), w) << line;
  }
  for (const char* text : {"", "03:3FF", "03:3FFF ", "04:0000", "00:4000", "10:0000", "00:00ab", "00-0000", "0:000000",
                           "Error: 3", "\xC3\xA9\xC3\xA9:0000"})
    EXPECT_EQ(logstore::traceWordOf(text), std::nullopt) << text;
}

TEST_F(LineStoreTest, LinesComeBackInOrderAcrossTheMemoryDiskBoundary) {
  LineStore store(smallBudget());
  constexpr std::uint64_t kLines = 5000;
  for (std::uint64_t i = 0; i < kLines; ++i) store.append(sampleLine(i));
  ASSERT_EQ(store.size(), kLines);
  EXPECT_GT(store.spilledBytes(), 0u);
  EXPECT_LT(store.memoryBytes(), 4096u);  // the budget, the open chunk and a few read back

  const auto lines = all(store);
  ASSERT_EQ(lines.size(), kLines);
  for (std::uint64_t i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], sampleLine(i)) << i;
  // Reads that start inside a spilled chunk, end in memory, or jump back and forth.
  for (std::uint64_t first : {0ull, 7ull, 15ull, 16ull, 2501ull, 4990ull, 13ull, 4999ull}) {
    std::uint64_t next = first;
    store.forEach(first, 40, [&](std::uint64_t i, std::string_view t) {
      EXPECT_EQ(i, next++);
      EXPECT_EQ(t, sampleLine(i));
    });
    EXPECT_EQ(next, std::min(first + 40, kLines));
    EXPECT_EQ(store.line(first), sampleLine(first));
  }
  std::uint64_t expected = 0;
  for (std::uint64_t i = 100; i < 3100; ++i) expected += sampleLine(i).size();
  EXPECT_EQ(store.textBytes(100, 3000), expected);
  EXPECT_EQ(store.textBytes(4990, 100), store.textBytes(4990, 10));
}

TEST_F(LineStoreTest, TraceLinesTakeTwoBytesEach) {
  logstore::StoreOptions o = smallBudget();
  o.chunkLines = 4096;
  o.chunkBytes = 64 << 10;
  LineStore store(o);
  for (std::uint32_t i = 0; i < 4096 * 20; ++i) store.append(logstore::traceText(static_cast<std::uint16_t>(i)));
  EXPECT_EQ(store.spilledBytes() + store.memoryBytes(), 2u * 4096 * 20);
}

// Trace words added as words and text lines mixed, across the memory/disk boundary: the
// same lines, sizes and saved file as appending each word's formatted line, and a word's
// line continued becomes text as a formatted one does.
TEST_F(LineStoreTest, AppendedWordsReadAsTheirTraceLines) {
  LineStore byWord(smallBudget());
  logstore::StoreOptions other = smallBudget();
  other.spillFolder = (dir / "cache2").string();
  fs::create_directories(other.spillFolder);
  LineStore byText(other);
  std::vector<std::string> expected;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const auto w = static_cast<std::uint16_t>(i * 40503u);
    if (i % 13 == 4) {
      const std::string text = i % 2 ? "" : "Emulator Started. " + std::to_string(i);
      byWord.append(text);
      byText.append(text);
      expected.push_back(text);
    } else {
      byWord.appendWord(w);
      byText.append(logstore::traceText(w));
      expected.emplace_back(logstore::traceText(w));
    }
  }
  byWord.appendWord(0xC123);
  byText.append("03:0123");
  byWord.appendToLast(" end");
  byText.appendToLast(" end");
  expected.push_back("03:0123 end");

  EXPECT_GT(byWord.spilledBytes(), 0u);
  EXPECT_EQ(byWord.spilledBytes() + byWord.memoryBytes(), byText.spilledBytes() + byText.memoryBytes());
  EXPECT_EQ(all(byWord), expected);
  EXPECT_EQ(byWord.textBytes(0, byWord.size()), byText.textBytes(0, byText.size()));
  byWord.snapshot().save((dir / "words.txt").string());
  byText.snapshot().save((dir / "text.txt").string());
  EXPECT_EQ(readFile(dir / "words.txt"), readFile(dir / "text.txt"));
}

TEST_F(LineStoreTest, ContinuingTheLastLine) {
  LineStore store(smallBudget());
  store.appendToLast("first");  // on an empty store: the first line
  store.appendToLast(" part");
  store.append("01:0010");
  store.appendToLast("!");  // a trace line continued is text
  for (int i = 0; i < 40; ++i) store.append("02:0000");
  store.appendToLast("");
  store.append("");
  store.appendToLast("end");
  const auto lines = all(store);
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines[0], "first part");
  EXPECT_EQ(lines[1], "01:0010!");
  EXPECT_EQ(lines[41], "02:0000");
  EXPECT_EQ(lines[42], "end");
}

// A capture without line ends grows one line from many pieces: its length mark crosses every
// size boundary (128 B, 16 KiB, 2 MiB) and the lines around it, a snapshot taken half-way and
// the text sizes all stay right.
TEST_F(LineStoreTest, ALongLineGrowsFromManyPieces) {
  LineStore store(smallBudget());
  for (std::uint64_t i = 0; i < 50; ++i) store.append(sampleLine(i));
  store.append("capture: ");
  std::string expected = "capture: ";
  std::string piece(100, ' ');
  logstore::Snapshot half;
  for (int i = 0; i < 40000; ++i) {
    for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>('a' + (i + k) % 26);
    store.appendToLast(piece);
    expected += piece;
    if (i == 20000) half = store.snapshot();
  }
  store.append("02:0031");
  EXPECT_EQ(store.size(), 52u);
  EXPECT_EQ(store.line(50), expected);
  EXPECT_EQ(store.line(49), sampleLine(49));
  EXPECT_EQ(store.line(51), "02:0031");
  EXPECT_EQ(store.textBytes(50, 1), expected.size());
  std::string before;
  for (std::uint64_t i = 0; i < 50; ++i) before += sampleLine(i) + "\n";
  half.save((dir / "half.txt").string());
  EXPECT_EQ(readFile(dir / "half.txt"), before + expected.substr(0, 9 + 100 * 20001) + "\n");
  store.snapshot().save((dir / "log.txt").string());
  EXPECT_EQ(readFile(dir / "log.txt"), before + expected + "\n02:0031\n");
  // Pieces that end up as a trace line read back as that line.
  store.append("01:");
  store.appendToLast("00");
  store.appendToLast("10");
  EXPECT_EQ(store.line(52), "01:0010");
}

// The scratch file never shows in the cache folder, and clearing gives its space back.
TEST_F(LineStoreTest, ClearForgetsEverythingAndLeavesNoFile) {
  LineStore store(smallBudget());
  for (std::uint64_t i = 0; i < 3000; ++i) store.append(sampleLine(i));
  EXPECT_GT(store.diskUse(), 0u);
  EXPECT_TRUE(fs::is_empty(dir / "cache"));
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.diskUse(), 0u);
  EXPECT_TRUE(all(store).empty());
  store.append("Connecting...");
  EXPECT_EQ(all(store), std::vector<std::string>{"Connecting..."});
  EXPECT_TRUE(fs::is_empty(dir / "cache"));
}

// A folder the scratch file cannot go to: the lines stay in memory, none is lost.
TEST_F(LineStoreTest, UnusableCacheFolderKeepsLinesInMemory) {
  writeFile(dir / "plain", "x");
  logstore::StoreOptions o = smallBudget();
  o.spillFolder = (dir / "plain" / "cache").string();
  LineStore store(o);
  for (std::uint64_t i = 0; i < 1000; ++i) store.append(sampleLine(i));
  EXPECT_NE(store.spillError(), "");
  EXPECT_EQ(store.spilledBytes(), 0u);
  const auto lines = all(store);
  for (std::uint64_t i = 0; i < 1000; ++i) ASSERT_EQ(lines[i], sampleLine(i));
}

// The file holds exactly the lines there when the snapshot was taken, though the store goes on
// growing, spilling and is even cleared before the snapshot is written.
TEST_F(LineStoreTest, SaveWritesTheLinesOfItsMomentWhileTheLogGoesOn) {
  LineStore store(smallBudget());
  for (std::uint64_t i = 0; i < 2000; ++i) store.append(sampleLine(i));
  const logstore::Snapshot atTwoThousand = store.snapshot();
  for (std::uint64_t i = 2000; i < 4000; ++i) store.append(sampleLine(i));
  store.appendToLast("tail");
  const logstore::Snapshot atFourThousand = store.snapshot();
  store.clear();
  store.append("after");

  std::string expected;
  for (std::uint64_t i = 0; i < 2000; ++i) expected += sampleLine(i) + "\n";
  atTwoThousand.save((dir / "log.txt").string());
  EXPECT_EQ(readFile(dir / "log.txt"), expected);

  for (std::uint64_t i = 2000; i < 4000; ++i) expected += sampleLine(i) + (i == 3999 ? "tail\n" : "\n");
  atFourThousand.save((dir / "log.txt").string());  // replaces the earlier save
  EXPECT_EQ(readFile(dir / "log.txt"), expected);
  EXPECT_EQ(atFourThousand.size(), 4000u);
}

// The log's save is the same whole-file replace as an image's: a name of the system's longest
// length has room for its temporary file.
TEST_F(LineStoreTest, SaveTakesANameOfTheSystemsLongestLength) {
  LineStore store;
  store.append("Connecting...");
  const fs::path path = dir / (std::string(255 - 4, 'n') + ".txt");
  store.snapshot().save(path.string());
  EXPECT_EQ(readFile(path), "Connecting...\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // cache and the log
}

TEST_F(LineStoreTest, SaveOfAnEmptyLogIsAnEmptyFileAndOneEmptyLineIsALineEnd) {
  LineStore store;
  store.snapshot().save((dir / "empty.txt").string());
  EXPECT_EQ(readFile(dir / "empty.txt"), "");
  store.append("");
  store.snapshot().save((dir / "one.txt").string());
  EXPECT_EQ(readFile(dir / "one.txt"), "\n");
}

TEST_F(LineStoreTest, FailedSaveLeavesTheExistingFileAsItWas) {
  fs::create_directories(dir / "out");
  writeFile(dir / "out" / "log.txt", "the earlier log\n");
  lockFolder(dir / "out");
  LineStore store(smallBudget());
  for (std::uint64_t i = 0; i < 500; ++i) store.append(sampleLine(i));
  const std::string path = (dir / "out" / "log.txt").string();
  try {
    store.snapshot().save(path);
    FAIL() << "the save went through";
  } catch (const files::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + path + "\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(path), "the earlier log\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);

  // Stopped half way: nothing changes either.
  unlockFolder(dir / "out");
  std::atomic<bool> cancel{true};
  store.snapshot().save(path, &cancel);
  EXPECT_EQ(readFile(path), "the earlier log\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}
