// BIN files on POSIX: read whole, and replace only whole (temporary file, fsync, rename).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "files/bin_file.h"
#include "files/posix/file_calls_posix.h"

namespace quillet::files {

FileCalls& fileCalls() {
  static FileCalls calls{::write, ::fsync};
  return calls;
}

namespace {

// A read or write that keeps being interrupted gives up after this many tries in a row.
constexpr int kMaxInterrupted = 100;

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw FileError(what + " \"" + path + "\". " + std::strerror(err) + ".");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit) {
  // O_NONBLOCK: a FIFO or a device picked as the source must not hold the open forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("Cannot open file", path, errno);
  if (S_ISDIR(st.st_mode)) fail("Cannot open file", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileError("Cannot open file \"" + path + "\". Not a regular file.");
  std::size_t got = 0;
  for (int interrupted = 0; got < limit;) {
    const ssize_t r = ::read(fd.get(), dst + got, limit - got);
    if (r < 0) {
      if (errno == EINTR && ++interrupted < kMaxInterrupted) continue;
      fail("Read error on file", path, errno);
    }
    if (r == 0) break;
    interrupted = 0;
    got += static_cast<std::size_t>(r);
  }
  if (::close(fd.release()) != 0) fail("Cannot close file", path, errno);
  return got;
}

void writeBinFileWhole(const std::string& pathIn, const std::uint8_t* data, std::size_t n) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Replace what a link points at, not the link.
  fs::path target = fs::is_symlink(pathIn, ec) ? fs::weakly_canonical(pathIn, ec) : fs::path(pathIn);
  if (target.empty()) target = pathIn;

  // The rename below would replace a file that cannot be written to; refuse it as opening it
  // for writing would (non-blocking, so a FIFO without a reader does not hold us either).
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) fail("Cannot create file", pathIn, errno);
    ::close(probe);
    mode = st.st_mode & 07777;  // a replaced file keeps its permissions
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }

  // A short name of its own, so a target name near the system's limit still has room.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  std::string tmp;
  int fdNum = -1;
  for (int tries = 0; tries < 16 && fdNum < 0; ++tries) {
    tmp = (dir / (".quillet-" + std::to_string(rd() % 1000000))).string();
    fdNum = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fdNum < 0 && errno != EEXIST) fail("Cannot create file", pathIn, errno);
  }
  if (fdNum < 0) fail("Cannot create file", pathIn, EEXIST);
  Fd fd(fdNum);
  const auto abandon = [&](const char* what, int err) {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    fail(what, pathIn, err);
  };
  int interrupted = 0;
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = fileCalls().write(fd.get(), data + done, n - done);
    if (w < 0 && errno == EINTR && ++interrupted < kMaxInterrupted) continue;
    if (w < 0) abandon("Write error on file", errno);
    if (w == 0) abandon("Write error on file", ENOSPC);  // no progress: the disk takes no more
    interrupted = 0;
    done += static_cast<std::size_t>(w);
  }
  if (::fchmod(fd.get(), mode) != 0) abandon("Write error on file", errno);
  if (fileCalls().fsync(fd.get()) != 0) abandon("Write error on file", errno);
  if (::close(fd.release()) != 0) abandon("Cannot close file", errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) abandon("Cannot create file", errno);
}

}  // namespace quillet::files
