// A record written as it goes (a recorded session): every append reaches the system at once,
// so a program that crashes leaves what it had written. The file starts whole: its first text
// replaces an existing file in one step (as WholeFileWriter does), so the path holds either
// the old file or a record that is cut only between appends. A FIFO, a device or a terminal
// there is written in place, never replaced.
#pragma once

#include <memory>
#include <string>

#include "files/bin_file.h"

namespace quillet::files {

class AppendFile {
 public:
  // Throws FileError naming path.
  AppendFile(const std::string& path, const std::string& first);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  void append(const std::string& text);  // throws FileError

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
};

}  // namespace quillet::files
