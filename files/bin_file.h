// BIN files: a raw memory image, file offset A = memory address A. Read whole; replaced only
// whole (the old file stays as it was when anything goes wrong).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillet::files {

// A file that could not be read or written; what() is the system's text for it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole BIN file (up to limit bytes) into dst; returns the count. Throws FileError.
std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit);
// Replaces path with exactly these bytes, or leaves it untouched. Throws FileError.
void writeBinFileWhole(const std::string& path, const std::uint8_t* data, std::size_t n);

}  // namespace quillet::files
