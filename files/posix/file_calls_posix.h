// The calls that put a BIN file's bytes on the disk, in one table so tests can make the disk
// fill up (ENOSPC) in the middle of a save.
#pragma once

#include <sys/types.h>

namespace quillet::files {

struct FileCalls {
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*fsync)(int fd);
};

// What the file module uses. Change it only while no file is being written.
FileCalls& fileCalls();

}  // namespace quillet::files
