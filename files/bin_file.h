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

// Reads a whole BIN file (up to limit bytes) into dst; returns the count. When length is given
// it receives the file's whole length, also past limit. Throws FileError.
std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit,
                        std::uint64_t* length = nullptr);
// Replaces path with exactly these bytes, or leaves it untouched (a device, FIFO or socket gets
// them written in place: see WholeFileWriter). Throws FileError.
void writeBinFileWhole(const std::string& path, const std::uint8_t* data, std::size_t n);
// Writes these bytes to the standard output, every write checked. Throws FileError.
void writeStandardOutput(const void* data, std::size_t n);

}  // namespace quillet::files
