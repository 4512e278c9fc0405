/*
 * Gives the POSIX side of the lock file and the append-only file. Both hold a plain descriptor
 * opened with O_CLOEXEC and close it in their destructors. Every failure becomes a FileWriteFailed
 * error naming the path, the step and errno's text.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/file_lock.h"

namespace quillet::cli {

namespace {

device::Error failure(const std::string& path, const char* what) {
  // Reads errno when called, so callers must keep it unchanged until then.
  return device::Error(device::ErrorCode::FileWriteFailed, path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

device::Result<FileLock> FileLock::take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failure(path, "cannot open the lock file");
  int rc;
  // Waits for the exclusive lock, retrying when a signal interrupts the wait; the lock lasts as
  // long as the descriptor stays open.
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    // The close could overwrite errno; restoring it keeps the reason flock gave.
    errno = e;
    return failure(path, "cannot lock");
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));  // closing releases the lock
}

device::Result<AppendFile> AppendFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failure(path, "cannot open");
  return AppendFile(path, fd);
}

AppendFile::~AppendFile() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

device::Result<device::Done> AppendFile::appendLine(const std::string& line) {
  const std::string whole = line + '\n';
  // O_APPEND: the seek to the end and the write are one step; a regular file takes a write
  // of a line's size whole.
  ssize_t n;
  while ((n = ::write(static_cast<int>(handle_), whole.data(), whole.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) return failure(path_, "cannot append");
  if (static_cast<std::size_t>(n) != whole.size()) {
    // A partial write sets no errno of its own, so it is reported as out of space.
    errno = ENOSPC;
    return failure(path_, "line cut short");
  }
  return device::Done{};
}

}  // namespace quillet::cli
