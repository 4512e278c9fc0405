// An output file written in pieces. What the name stands for decides how it is written:
// - a regular file, or a name not there yet: the pieces go to a temporary file beside it, which
//   replaces it on commit; until then, and when anything fails, an existing file stays as it was;
// - a symbolic link: the same for the file it finally points at; the link stays a link;
// - a character device, a FIFO or a socket: written in place as the pieces come, every write
//   checked; the node itself is never replaced.
// The standard output is written in place too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/bin_file.h"

namespace quillet::files {

class WholeFileWriter {
 public:
  // Opens the output (the temporary file, or the node itself). Throws FileError naming path.
  explicit WholeFileWriter(const std::string& path);
  // The process's standard output.
  struct StandardOutput {};
  explicit WholeFileWriter(StandardOutput);
  // Without commit a temporary file is removed; what went in place stays where it went.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  void write(const void* data, std::size_t n);  // throws FileError
  void commit();                                // throws FileError

  // True when the output is written in place (a device, a FIFO, a socket, the standard output).
  bool inPlace() const;

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
};

}  // namespace quillet::files
