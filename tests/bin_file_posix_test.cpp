// BIN files under the faults a user's disk can have: a name near the system's limit, a
// write-protected target, a disk that fills up, a FIFO picked as the source; and outputs that
// are no regular file: device nodes, FIFOs, sockets and links.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

// The file's type as lstat sees it: a link is a link, a device a device.
fs::file_type kindOf(const std::string& path) { return fs::symlink_status(path).type(); }

// Device nodes of our own (/dev/null's and /dev/full's numbers) in a temporary folder: written
// in place, never replaced by a file; a full one says so.
TEST(Output, DeviceNodeIsWrittenInPlaceAndStaysADevice) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  TempDir dir;
  const std::string null = dir.file("null"), full = dir.file("full");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const Bytes data = pattern(256);
  files::writeBinFileWhole(null, data.data(), data.size());
  try {
    files::writeBinFileWhole(full, data.data(), data.size());
    ADD_FAILURE() << "a full device took the bytes";
  } catch (const files::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Write error on file \"" + full + "\". No space left on device.");
  }
  EXPECT_EQ(kindOf(null), fs::file_type::character);
  EXPECT_EQ(kindOf(full), fs::file_type::character);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"full", "null"}));  // no temporary left
}

// A FIFO's reader gets the bytes, a socket's listener too; a FIFO nobody reads is refused at
// once rather than waited on. None of them is replaced.
TEST(Output, FifoAndSocketGetTheBytesInPlace) {
  TempDir dir;
  const Bytes data = pattern(100000);  // more than a pipe holds: the writer waits for the reader
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  try {
    files::writeBinFileWhole(fifo, data.data(), data.size());
    ADD_FAILURE() << "a FIFO without a reader was written";
  } catch (const files::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + fifo + "\". No program reads from this FIFO.");
  }
  // Read and write, so no read sees an end of file before the writer has opened it.
  const int reader = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(reader, 0);
  std::thread write([&] { files::writeBinFileWhole(fifo, data.data(), data.size()); });
  Bytes got;
  for (std::uint8_t buf[4096]; got.size() < data.size();) {
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  write.join();
  ::close(reader);
  EXPECT_EQ(got, data);
  EXPECT_EQ(kindOf(fifo), fs::file_type::fifo);

  const std::string sock = dir.file("sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const Bytes small = pattern(1000, 5);
  files::writeBinFileWhole(sock, small.data(), small.size());  // the backlog takes the connection
  const int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  Bytes fromSocket(small.size());
  EXPECT_EQ(::recv(conn, fromSocket.data(), fromSocket.size(), MSG_WAITALL), static_cast<ssize_t>(small.size()));
  EXPECT_EQ(fromSocket, small);
  ::close(conn);
  ::close(listener);
  EXPECT_EQ(kindOf(sock), fs::file_type::socket);
}

// A link stays a link: the file it ends at (through a chain, or still to be made) is what is
// replaced.
TEST(Output, LinkStaysALinkAndItsTargetHoldsTheBytes) {
  TempDir dir;
  const std::string real = dir.file("real.bin"), hop = dir.file("hop.bin"), link = dir.file("link.bin");
  writeFile(real, pattern(10));
  fs::create_symlink("real.bin", hop);
  fs::create_symlink(hop, link);  // absolute, to a relative one
  const Bytes data = pattern(2048, 9);
  files::writeBinFileWhole(link, data.data(), data.size());
  EXPECT_EQ(kindOf(link), fs::file_type::symlink);
  EXPECT_EQ(kindOf(hop), fs::file_type::symlink);
  EXPECT_EQ(kindOf(real), fs::file_type::regular);
  EXPECT_EQ(readFile(real), data);

  const std::string dangling = dir.file("dangling.bin");
  fs::create_symlink("made.bin", dangling);
  files::writeBinFileWhole(dangling, data.data(), data.size());
  EXPECT_EQ(kindOf(dangling), fs::file_type::symlink);
  EXPECT_EQ(readFile(dir.file("made.bin")), data);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"dangling.bin", "hop.bin", "link.bin", "made.bin", "real.bin"}));
}

}  // namespace
}  // namespace quillet::testing
