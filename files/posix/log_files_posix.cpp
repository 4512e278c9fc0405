// The log's scratch file and its whole-file writer on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "files/spill_file.h"
#include "files/whole_file.h"

namespace quillet::files {

namespace {

// Unlike the shared fail, every error here is FileProblem::Other.
[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw FileError(what + " \"" + path + "\". " + std::strerror(err) + ".");
}

// Opens a new file named prefix + a random number; returns the descriptor and the name used.
int openUnique(const std::string& prefix, std::string& name, const std::string& shownPath) {
  std::random_device rd;
  // Up to 16 random names below 1000000; O_EXCL makes a taken name fail with EEXIST so another is
  // tried, any other error throws at once, and 16 collisions throw EEXIST naming shownPath.
  for (int tries = 0; tries < 16; ++tries) {
    name = prefix + std::to_string(rd() % 1000000);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) fail("Cannot create file", shownPath, errno);
  }
  fail("Cannot create file", shownPath, EEXIST);
}

// Returns 0, or the error that stopped it.
int writeAll(int fd, const void* data, std::size_t n, off_t at, bool positioned) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    // Positioned writes use pwrite at at + done, so the descriptor's offset is neither used nor
    // moved.
    const ssize_t w = positioned ? ::pwrite(fd, p + done, n - done, at + static_cast<off_t>(done))
                                 : ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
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
  // A failure here is ignored; it shows up as the open in openUnique failing, reported against
  // folder.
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
  // Data goes at the current end and its start offset is returned: after 100 bytes, appending 20
  // returns 100 and size_ becomes 120; a failed write throws before size_ changes.
  const std::uint64_t at = size_;
  if (const int err = writeAll(h_->fd, data, n, static_cast<off_t>(at), true)) fail("Write error on file", h_->folder, err);
  size_ += n;
  return at;
}

void SpillFile::readAt(std::uint64_t offset, void* dst, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(dst);
  for (std::size_t done = 0; done < n;) {
    const ssize_t r = ::pread(h_->fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    // A read that returns 0, past the end of the data, throws as EIO.
    if (r <= 0) fail("Read error on file", h_->folder, r < 0 ? errno : EIO);
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t SpillFile::diskUse() const {
  struct stat st {};
  if (::fstat(h_->fd, &st) != 0) return 0;
  // st_blocks counts 512-byte units, so this is space allocated, not size_; a failed fstat gives
  // 0.
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// ---- WholeFileWriter ----------------------------------------------------------------------

struct WholeFileWriter::Handle {
  int fd = -1;
  std::string shown;   // the path as the user chose it
  std::string target;  // what is replaced: the file a link points at
  std::string tmp;
  mode_t mode = 0666;
};

WholeFileWriter::WholeFileWriter(const std::string& path) : h_(std::make_unique<Handle>()) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A symlink resolves to its target so the rename replaces the file it points at and the link
  // stays; an empty result falls back to path.
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : fs::path(path);
  if (target.empty()) target = path;
  h_->shown = path;
  h_->target = target.string();
  // New files get the usual permissions; a replaced file keeps its own.
  struct stat st {};
  if (::stat(h_->target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail("Cannot create file", path, EISDIR);
    h_->mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set and put back; with umask 022 a new file
    // gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    h_->mode &= ~mask;
  }
  // The temporary sits beside the target, so the final rename stays within one folder.
  h_->fd = openUnique(h_->target + ".quillet-", h_->tmp, path);
}

WholeFileWriter::~WholeFileWriter() {
  // fd is still open only when commit was not reached or fchmod or fsync failed; the temporary is
  // removed and the target left as it was.
  if (h_->fd >= 0) {
    ::close(h_->fd);
    ::unlink(h_->tmp.c_str());
  }
}

void WholeFileWriter::write(const void* data, std::size_t n) {
  if (const int err = writeAll(h_->fd, data, n, 0, false)) fail("Write error on file", h_->shown, err);
}

void WholeFileWriter::commit() {
  const int fd = h_->fd;
  // Mode and data are flushed before the rename; fd is cleared before close so the destructor
  // cannot close it twice, and a later failure removes the temporary here.
  if (::fchmod(fd, h_->mode) != 0 || ::fsync(fd) != 0) fail("Write error on file", h_->shown, errno);
  h_->fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(h_->tmp.c_str());
    fail("Cannot close file", h_->shown, err);
  }
  if (::rename(h_->tmp.c_str(), h_->target.c_str()) != 0) {
    const int err = errno;
    ::unlink(h_->tmp.c_str());
    fail("Cannot create file", h_->shown, err);
  }
}

}  // namespace quillet::files
