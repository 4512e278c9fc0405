// The log's scratch file on POSIX: a file unlinked as soon as it is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "files/posix/fd_posix.h"
#include "files/spill_file.h"

namespace quillet::files {

namespace {

// Opens a new file named prefix + a random number; returns the descriptor and the name used.
int openUnique(const std::string& prefix, std::string& name, const std::string& shownPath) {
  std::random_device rd;
  for (int tries = 0; tries < 16; ++tries) {
    name = prefix + std::to_string(rd() % 1000000);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) fail("Cannot create file", shownPath, errno);
  }
  fail("Cannot create file", shownPath, EEXIST);
}

// Returns 0, or the error that stopped it.
int writeAll(int fd, const void* data, std::size_t n, off_t at) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;  // no progress: the disk takes no more
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

// ---- SpillFile ----------------------------------------------------------------------------

struct SpillFile::Handle {
  int fd = -1;
  std::string folder;
};

std::shared_ptr<SpillFile> SpillFile::create(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto h = std::make_unique<Handle>();
  h->folder = folder;
  std::string name;
  h->fd = openUnique((std::filesystem::path(folder) / "quillet-log-").string(), name, folder);
  // Unnamed from the start: the space returns to the system when the descriptor closes,
  // however the program ends.
  ::unlink(name.c_str());
  return std::shared_ptr<SpillFile>(new SpillFile(std::move(h)));
}

SpillFile::SpillFile(std::unique_ptr<Handle> h) : h_(std::move(h)) {}

SpillFile::~SpillFile() { ::close(h_->fd); }

std::uint64_t SpillFile::append(const void* data, std::size_t n) {
  const std::uint64_t at = size_;
  if (const int err = writeAll(h_->fd, data, n, static_cast<off_t>(at))) fail("Write error on file", h_->folder, err);
  size_ += n;
  return at;
}

void SpillFile::readAt(std::uint64_t offset, void* dst, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(dst);
  for (std::size_t done = 0; done < n;) {
    const ssize_t r = ::pread(h_->fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) fail("Read error on file", h_->folder, r < 0 ? errno : EIO);
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t SpillFile::diskUse() const {
  struct stat st {};
  if (::fstat(h_->fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

}  // namespace quillet::files
