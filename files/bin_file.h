// BIN files: a raw memory image, file offset A = memory address A. Read whole; replaced only
// whole (the old file stays as it was when anything goes wrong).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillet::files {

// What is known of why a file could not be read or written, beyond the system's text.
enum class FileProblem {
  Other,       // the system's text says it
  NotFound,    // no such file (or folder on its path)
  NotRegular,  // a folder, a block device or another kind of file that is refused
  TooLarge,    // far larger than any image
  BadRecord,   // a line of a record file that does not parse (line())
};

// A file that could not be read or written; what() is the text a user is shown for it.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& what, FileProblem problem = FileProblem::Other, std::size_t line = 0)
      : std::runtime_error(what), problem_(problem), line_(line) {}
  FileProblem problem() const { return problem_; }
  // The line of a record file, counted from 1; 0 when no line is to blame.
  std::size_t line() const { return line_; }

 private:
  FileProblem problem_;
  std::size_t line_;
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
