/*
 * Both writes go through WholeFileWriter, bytes then commit; when write throws, commit never runs
 * and a file path keeps its old content.
 */
#include "files/bin_file.h"

#include "files/whole_file.h"

namespace quillet::files {

void writeBinFileWhole(const std::string& path, const std::uint8_t* data, std::size_t n) {
  WholeFileWriter out(path);
  out.write(data, n);
  out.commit();
}

void writeStandardOutput(const void* data, std::size_t n) {
  WholeFileWriter out{WholeFileWriter::StandardOutput{}};
  out.write(data, n);
  out.commit();
}

}  // namespace quillet::files
