#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/file_lock.h"
#include "files/bin_file.h"

namespace quillet::cli {

namespace {

[[noreturn]] void fail(const std::string& path, const char* what) {
  throw files::FileError(path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

FileLock::FileLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail(path, "cannot open the lock file");
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    fail(path, "cannot lock");
  }
  handle_ = fd;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }  // closing releases the lock

AppendFile::AppendFile(const std::string& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail(path, "cannot open");
  handle_ = fd;
}

AppendFile::~AppendFile() { ::close(static_cast<int>(handle_)); }

void AppendFile::appendLine(const std::string& line) {
  const std::string whole = line + '\n';
  // O_APPEND: the seek to the end and the write are one step; a regular file takes a write
  // of a line's size whole.
  ssize_t n;
  while ((n = ::write(static_cast<int>(handle_), whole.data(), whole.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) fail(path_, "cannot append");
  if (static_cast<std::size_t>(n) != whole.size()) {
    errno = ENOSPC;
    fail(path_, "line cut short");
  }
}

}  // namespace quillet::cli
