// Two file primitives the production commands need of the operating system (one file per
// system in posix/, win32/): an exclusive lock between processes, and whole-line appends.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::cli {

// An exclusive lock on the file at path (created when missing, never written), held for the
// object's life; waits while another process holds it. A lock file of its own, because the
// file it guards is replaced whole, and a lock on a replaced file guards nothing. Throws
// files::FileError.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::intptr_t handle_;
};

// A file opened to append to (created when missing). Each appendLine is one write at the
// file's end, so lines of several processes or threads never mix, and it reaches the system
// at once, so a crash of this program loses no line written. Throws files::FileError.
class AppendFile {
 public:
  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  void appendLine(const std::string& line);  // adds the '\n'

 private:
  std::string path_;
  std::intptr_t handle_;
};

}  // namespace quillet::cli
