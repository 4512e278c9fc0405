// A scratch file that holds the part of a long log that does not fit in memory. It exists only
// while the object (and every copy of its handle) lives: it is made unnamed where the system
// allows, so nothing is left behind even when the program is killed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/bin_file.h"

namespace quillet::files {

class SpillFile {
 public:
  // Creates a new scratch file in folder (made if missing). Throws FileError.
  static std::shared_ptr<SpillFile> create(const std::string& folder);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends n bytes and returns their offset. One thread appends; others may read meanwhile
  // what was appended before. Throws FileError.
  std::uint64_t append(const void* data, std::size_t n);
  // Reads n bytes at offset (written earlier). Any thread. Throws FileError.
  void readAt(std::uint64_t offset, void* dst, std::size_t n) const;
  // Bytes appended so far, and the space the system gives them on disk.
  std::uint64_t size() const { return size_; }
  std::uint64_t diskUse() const;

 private:
  struct Handle;
  explicit SpillFile(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
  std::uint64_t size_ = 0;
};

}  // namespace quillet::files
