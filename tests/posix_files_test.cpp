// BIN files under the faults a user's disk can have: a name near the system's limit, a
// write-protected target, a disk that fills up, a FIFO picked as the source.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "files/bin_file.h"
#include "files/posix/file_calls_posix.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// File access as an ordinary user for this thread only (the tests run as root in CI).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (geteuid() != 0) return;
    setfsgid(65534);
    setfsuid(65534);
  }
  ~AsOrdinaryUser() {
    if (geteuid() != 0) return;
    setfsuid(0);
    setfsgid(0);
  }
};

// Puts fault functions between the file module and the disk for one test.
class DiskFaults {
 public:
  DiskFaults() : saved_(files::fileCalls()) {}
  ~DiskFaults() { files::fileCalls() = saved_; }

 private:
  files::FileCalls saved_;
};

ssize_t fullDiskWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
// The first part fits, then the disk is full.
ssize_t fillingDiskWrite(int fd, const void* buf, size_t n) {
  if (n <= 1000) return fullDiskWrite(fd, buf, n);
  return ::write(fd, buf, 1000);
}
int fullDiskFsync(int) {
  errno = ENOSPC;
  return -1;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct SaveFault {
  const char* name;
  std::function<void()> inject;
  std::string message;  // after the quoted path
};

class SaveUnderFault : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveUnderFault, SaysSoAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.file("image.bin");
  const Bytes old = pattern(2048, 1);
  writeFile(path, old);
  DiskFaults faults;
  GetParam().inject();
  const Bytes fresh = pattern(2048, 2);
  try {
    files::writeBinFileWhole(path, fresh.data(), fresh.size());
    ADD_FAILURE() << "the save went through";
  } catch (const files::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Write error on file \"" + path + "\". " + GetParam().message);
  }
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"image.bin"});  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(
    Disk, SaveUnderFault,
    ::testing::Values(
        SaveFault{"FullAtFirstWrite", [] { files::fileCalls().write = fullDiskWrite; }, "No space left on device."},
        SaveFault{"FillsDuringTheWrite", [] { files::fileCalls().write = fillingDiskWrite; }, "No space left on device."},
        SaveFault{"FullAtFsync", [] { files::fileCalls().fsync = fullDiskFsync; }, "No space left on device."}),
    [](const auto& info) { return info.param.name; });

TEST(BinFile, NameOfTheSystemsLongestLengthIsSavedAndNothingElseIsLeft) {
  TempDir dir;
  const std::string path = dir.file(std::string(255 - 4, 'n') + ".bin");
  const Bytes data = pattern(1024);
  files::writeBinFileWhole(path, data.data(), data.size());
  EXPECT_EQ(readFile(path), data);
  EXPECT_EQ(entries(dir.path()).size(), 1u);
}

TEST(BinFile, WriteProtectedFileIsRefusedAsAnOpenForWritingWouldAndStaysAsItWas) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the folder lets anyone in
  const std::string path = dir.file("protected.bin");
  const Bytes old = pattern(1024, 3);
  writeFile(path, old);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Bytes fresh = pattern(1024, 4);
  {
    AsOrdinaryUser user;
    try {
      files::writeBinFileWhole(path, fresh.data(), fresh.size());
      ADD_FAILURE() << "a 0444 file was replaced";
    } catch (const files::FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path + "\". Permission denied.");
    }
  }
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"protected.bin"});
}

TEST(BinFile, SourceThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Bytes buf(2048);
  struct Case {
    std::string path, message;
  };
  // A FIFO with no writer would hold a blocking open forever.
  for (const auto& c : {Case{fifo, "Not a regular file."}, Case{dir.path().string(), "Is a directory."},
                        Case{"/dev/null", "Not a regular file."}}) {
    try {
      files::readBinFile(c.path, buf.data(), buf.size());
      ADD_FAILURE() << c.path << " was read";
    } catch (const files::FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.path + "\". " + c.message);
    }
  }
}

}  // namespace
}  // namespace quillet::testing
