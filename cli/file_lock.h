// Two file primitives the production commands need of the operating system (one file per
// system in posix/, win32/): an exclusive lock between processes, and whole-line appends.
// What fails is the file's device::Error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "device/error.h"

namespace quillet::cli {

// An exclusive lock on the file at path (created when missing, never written), held for the
// object's life. A lock file of its own, because the file it guards is replaced whole, and a
// lock on a replaced file guards nothing.
class FileLock {
 public:
  // Takes the lock, waiting while another process holds it.
  static device::Result<FileLock> take(const std::string& path);
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A file opened to append to (created when missing). Each appendLine is one write at the
// file's end, so lines of several processes or threads never mix, and it reaches the system
// at once, so a crash of this program loses no line written.
class AppendFile {
 public:
  static device::Result<AppendFile> open(const std::string& path);
  AppendFile(AppendFile&& other) noexcept
      : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}
  AppendFile& operator=(AppendFile&&) = delete;
  ~AppendFile();
  device::Result<device::Done> appendLine(const std::string& line);  // adds the '\n'

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  AppendFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  std::intptr_t handle_;
};

}  // namespace quillet::cli
