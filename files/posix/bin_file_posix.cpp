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

namespace quillet::files {

namespace {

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
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("Cannot open file", path, errno);
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t r = ::read(fd.get(), dst + got, limit - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("Read error on file", path, errno);
    }
    if (r == 0) break;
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

  // New files get the usual permissions; a replaced file keeps its own.
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }

  std::random_device rd;
  std::string tmp;
  int fdNum = -1;
  for (int tries = 0; tries < 16 && fdNum < 0; ++tries) {
    tmp = target.string() + ".quillet-" + std::to_string(rd() % 1000000);
    fdNum = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fdNum < 0 && errno != EEXIST) fail("Cannot create file", pathIn, errno);
  }
  if (fdNum < 0) fail("Cannot create file", pathIn, EEXIST);
  Fd fd(fdNum);
  const auto abandon = [&](const char* what, int err) {
    ::unlink(tmp.c_str());
    fail(what, pathIn, err);
  };
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(fd.get(), data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      abandon("Write error on file", errno);
    }
    done += static_cast<std::size_t>(w);
  }
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) abandon("Write error on file", errno);
  if (::close(fd.release()) != 0) abandon("Cannot close file", errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) abandon("Cannot create file", errno);
}

}  // namespace quillet::files
