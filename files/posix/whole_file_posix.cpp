// Whole-file replace on POSIX: a temporary file beside the target, fsync, rename over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "files/posix/fd_posix.h"
#include "files/posix/file_calls_posix.h"
#include "files/whole_file.h"

namespace quillet::files {

struct WholeFileWriter::Handle {
  int fd = -1;
  std::string shown;   // the path as the user chose it
  std::string target;  // what is replaced: the file a link points at
  std::string tmp;
  mode_t mode = 0666;

  // Closes and removes the temporary file, then throws.
  [[noreturn]] void abandon(const char* what, int err) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
    ::unlink(tmp.c_str());
    fail(what, shown, err);
  }
};

WholeFileWriter::WholeFileWriter(const std::string& path) : h_(std::make_unique<Handle>()) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Replace what a link points at, not the link.
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : fs::path(path);
  if (target.empty()) target = path;
  h_->shown = path;
  h_->target = target.string();

  // The rename on commit would replace a file that cannot be written to; refuse it as opening
  // it for writing would (non-blocking, so a FIFO without a reader does not hold us either).
  struct stat st {};
  if (::stat(h_->target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail("Cannot create file", path, EISDIR);
    const int probe = ::open(h_->target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) fail("Cannot create file", path, errno);
    ::close(probe);
    h_->mode = st.st_mode & 07777;  // a replaced file keeps its permissions
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    h_->mode &= ~mask;
  }

  // A short name of its own, so a target name near the system's limit still has room.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  for (int tries = 0; tries < 16; ++tries) {
    h_->tmp = (dir / (".quillet-" + std::to_string(rd() % 1000000))).string();
    h_->fd = ::open(h_->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (h_->fd >= 0) return;
    if (errno != EEXIST) fail("Cannot create file", path, errno);
  }
  fail("Cannot create file", path, EEXIST);
}

WholeFileWriter::~WholeFileWriter() {
  if (h_->fd >= 0) {
    ::close(h_->fd);
    ::unlink(h_->tmp.c_str());
  }
}

void WholeFileWriter::write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  int interrupted = 0;
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = fileCalls().write(h_->fd, p + done, n - done);
    if (w < 0 && errno == EINTR && ++interrupted < kMaxInterrupted) continue;
    if (w < 0) h_->abandon("Write error on file", errno);
    if (w == 0) h_->abandon("Write error on file", ENOSPC);  // no progress: the disk takes no more
    interrupted = 0;
    done += static_cast<std::size_t>(w);
  }
}

void WholeFileWriter::commit() {
  if (::fchmod(h_->fd, h_->mode) != 0) h_->abandon("Write error on file", errno);
  if (fileCalls().fsync(h_->fd) != 0) h_->abandon("Write error on file", errno);
  if (::close(std::exchange(h_->fd, -1)) != 0) h_->abandon("Cannot close file", errno);
  if (::rename(h_->tmp.c_str(), h_->target.c_str()) != 0) h_->abandon("Cannot create file", errno);
}

}  // namespace quillet::files
