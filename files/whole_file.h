// A file written in pieces that appears only whole: the pieces go to a temporary file beside
// the target, which replaces the target on commit. Until then, and when anything fails, an
// existing file at the target stays as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/bin_file.h"

namespace quillet::files {

class WholeFileWriter {
 public:
  // Starts the temporary file. Throws FileError naming path.
  explicit WholeFileWriter(const std::string& path);
  // Without commit the temporary file is removed.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  void write(const void* data, std::size_t n);  // throws FileError
  void commit();                                // throws FileError

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
};

}  // namespace quillet::files
