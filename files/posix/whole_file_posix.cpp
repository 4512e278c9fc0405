// Output files on POSIX: a regular file is replaced whole (a temporary file beside it, fsync,
// rename over it); a device, FIFO or socket, and the standard output, are written in place.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "files/posix/fd_posix.h"
#include "files/posix/file_calls_posix.h"
#include "files/whole_file.h"

namespace quillet::files {

namespace {

namespace fs = std::filesystem;

// Follows a chain of symbolic links to the name it ends at, which may not exist yet (a link to
// a file still to be made). Directory links on the way need no following: the rename works
// through them.
std::string finalTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n < 0) fail("Cannot create file", path, errno);
    to.resize(static_cast<std::size_t>(n));
    const fs::path next(to);
    p = next.is_absolute() ? to : (fs::path(p).parent_path() / next).string();
  }
  fail("Cannot create file", path, ELOOP);
}

// SIGPIPE held back on this thread while it writes to a pipe or socket whose reader may have
// gone: the write then fails with EPIPE, which is reported, instead of the signal ending the
// whole program. A signal the write raised is taken before the mask is restored.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalHeld() {
    if (raised && !wasPending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  bool raised = false;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

// A unix socket on disk is written through a connection to it.
int connectSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) fail("Cannot open file", path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("Cannot open file", path, errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int err = errno;
    ::close(fd);
    if (err != EPROTOTYPE) fail("Cannot open file", path, err);
  }
  fail("Cannot open file", path, EPROTOTYPE);
}

// Opens a device or FIFO for writing in place. Non-blocking for the open, so a FIFO nobody
// reads or a line waiting for its carrier does not hold us; blocking for the writes.
int openInPlace(const std::string& path, const struct stat& st) {
  if (S_ISSOCK(st.st_mode)) return connectSocket(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode))
    throw FileError("Cannot open file \"" + path + "\". No program reads from this FIFO.");
  if (fd < 0) fail("Cannot open file", path, errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

struct WholeFileWriter::Handle {
  int fd = -1;
  bool inPlace = false;
  bool standardOutput = false;
  std::string shown;   // the path as the user chose it
  std::string target;  // what is replaced: the file a link points at
  std::string tmp;
  mode_t mode = 0666;

  // "Write error on file "x". ..." or, for the standard output, "Write error on the standard output. ...".
  [[noreturn]] void failOn(const std::string& what, int err) const {
    if (!standardOutput) fail(what, shown, err);
    const std::string verb = what.ends_with(" file") ? what.substr(0, what.size() - 5) : what;
    throw FileError(verb + " the standard output. " + std::strerror(err) + ".");
  }

  // Closes (and removes a temporary file), then throws.
  [[noreturn]] void abandon(const std::string& what, int err) {
    if (fd >= 0 && !standardOutput) ::close(fd);
    fd = -1;
    if (!inPlace) ::unlink(tmp.c_str());
    failOn(what, err);
  }

  // Writes all of it in place: short writes go on, interruptions are retried, a descriptor
  // someone left non-blocking is waited for. Returns 0 or the error that stopped it.
  int writeInPlace(const std::uint8_t* p, std::size_t n) {
    PipeSignalHeld held;
    int interrupted = 0;
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, p + done, n - done);
      if (w < 0 && errno == EINTR && ++interrupted < kMaxInterrupted) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
        return errno;
      }
      if (w < 0) {
        held.raised = errno == EPIPE;
        return errno;
      }
      if (w == 0) return ENOSPC;
      interrupted = 0;
      done += static_cast<std::size_t>(w);
    }
    return 0;
  }
};

WholeFileWriter::WholeFileWriter(const std::string& path) : h_(std::make_unique<Handle>()) {
  h_->shown = path;
  h_->target = path;

  // What is there now, links followed (also the system's own, such as /dev/stdout).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail("Cannot create file", path, EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      h_->inPlace = true;
      h_->fd = openInPlace(path, st);
      return;
    }
    if (!S_ISREG(st.st_mode))
      throw FileError("Cannot create file \"" + path + "\". It is a block device; it is not written.",
                      FileProblem::NotRegular);
    h_->target = finalTarget(path);
    // The rename on commit would replace a file that cannot be written to; refuse it as
    // opening it for writing would.
    const int probe = ::open(h_->target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) fail("Cannot create file", path, errno);
    ::close(probe);
    h_->mode = st.st_mode & 07777;  // a replaced file keeps its permissions
  } else {
    if (errno != ENOENT) fail("Cannot create file", path, errno);
    h_->target = finalTarget(path);  // a link to a file still to be made stays a link
    const mode_t mask = ::umask(0);
    ::umask(mask);
    h_->mode &= ~mask;
  }

  // A short name of its own, so a target name near the system's limit still has room.
  const fs::path target(h_->target);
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

WholeFileWriter::WholeFileWriter(StandardOutput) : h_(std::make_unique<Handle>()) {
  h_->fd = STDOUT_FILENO;
  h_->inPlace = true;
  h_->standardOutput = true;
}

WholeFileWriter::~WholeFileWriter() {
  if (h_->fd < 0 || h_->standardOutput) return;
  ::close(h_->fd);
  if (!h_->inPlace) ::unlink(h_->tmp.c_str());
}

bool WholeFileWriter::inPlace() const { return h_->inPlace; }

void WholeFileWriter::write(const void* data, std::size_t n) {
  if (h_->fd < 0) h_->failOn("Write error on file", EBADF);
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (h_->inPlace) {
    if (const int err = h_->writeInPlace(p, n)) h_->abandon("Write error on file", err);
    return;
  }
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
  if (h_->fd < 0) h_->failOn("Write error on file", EBADF);
  if (h_->standardOutput) {
    // Closing a copy reports what the system kept back for the close (a network disk's late
    // write error) while the standard output itself stays open.
    const int copy = ::fcntl(h_->fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) h_->failOn("Cannot close file", errno);
    return;
  }
  if (h_->inPlace) {
    if (::close(std::exchange(h_->fd, -1)) != 0 && errno != EINTR) h_->failOn("Cannot close file", errno);
    return;
  }
  if (::fchmod(h_->fd, h_->mode) != 0) h_->abandon("Write error on file", errno);
  if (fileCalls().fsync(h_->fd) != 0) h_->abandon("Write error on file", errno);
  if (::close(std::exchange(h_->fd, -1)) != 0) h_->abandon("Cannot close file", errno);
  if (::rename(h_->tmp.c_str(), h_->target.c_str()) != 0) h_->abandon("Cannot create file", errno);
}

}  // namespace quillet::files
