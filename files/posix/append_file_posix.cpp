// An appended record on POSIX: the first text through WholeFileWriter, then O_APPEND writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/append_file.h"
#include "files/posix/fd_posix.h"
#include "files/posix/file_calls_posix.h"
#include "files/whole_file.h"

namespace quillet::files {

// fd stays -1 until the open succeeds; shown is the path named in write errors.
struct AppendFile::Handle {
  int fd = -1;
  std::string shown;
};

AppendFile::AppendFile(const std::string& path, const std::string& first) : h_(std::make_unique<Handle>()) {
  h_->shown = path;
  struct stat st {};
  // Only an existing path that is neither a regular file nor a folder is written in place; a
  // missing path or a regular file is replaced whole, and a folder makes the writer throw.
  const bool inPlace = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!inPlace) {
    WholeFileWriter whole(path);
    whole.write(first.data(), first.size());
    whole.commit();
  }
  // Opening the path again follows a link to what the writer replaced.
  h_->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (h_->fd < 0) fail("Cannot open file", path, errno);
  // In place nothing was written yet, so the first text goes through append.
  if (inPlace) append(first);
}

AppendFile::~AppendFile() {
  if (h_->fd >= 0) ::close(h_->fd);
}

void AppendFile::append(const std::string& text) {
  int interrupted = 0;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = fileCalls().write(h_->fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR && ++interrupted < kMaxInterrupted) continue;
    if (w < 0) fail("Write error on file", h_->shown, errno);
    // A write of zero bytes counts as a full disk, which ends the loop instead of retrying
    // forever.
    if (w == 0) fail("Write error on file", h_->shown, ENOSPC);
    interrupted = 0;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace quillet::files
