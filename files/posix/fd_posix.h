// What the POSIX file code shares: a descriptor that closes itself, and the error it throws.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "files/bin_file.h"

namespace quillet::files {

// A read or write that keeps being interrupted gives up after this many tries in a row.
constexpr int kMaxInterrupted = 100;

// "Cannot open file "x". No such file or directory." and the like.
[[noreturn]] inline void fail(const std::string& what, const std::string& path, int err) {
  const FileProblem problem =
      err == ENOENT ? FileProblem::NotFound : err == EISDIR ? FileProblem::NotRegular : FileProblem::Other;
  throw FileError(what + " \"" + path + "\". " + std::strerror(err) + ".", problem);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace quillet::files
