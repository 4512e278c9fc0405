// BIN files on POSIX: read whole (their whole replace is WholeFileWriter's).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/bin_file.h"
#include "files/posix/fd_posix.h"
#include "files/posix/file_calls_posix.h"

namespace quillet::files {

FileCalls& fileCalls() {
  static FileCalls calls{::write, ::fsync};
  return calls;
}

std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit, std::uint64_t* length) {
  // O_NONBLOCK: a FIFO or a device picked as the source must not hold the open forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("Cannot open file", path, errno);
  if (S_ISDIR(st.st_mode)) fail("Cannot open file", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileError("Cannot open file \"" + path + "\". Not a regular file.", FileProblem::NotRegular);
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
  if (length) *length = got < limit ? got : std::max<std::uint64_t>(got, static_cast<std::uint64_t>(st.st_size));
  return got;
}

}  // namespace quillet::files
