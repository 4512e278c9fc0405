// BIN files on Win32: read whole (their whole replace is WholeFileWriter's). Paths come in as
// UTF-8 and go to the system as UTF-16, so names in any script work.
#include <windows.h>

#include <algorithm>

#include "files/bin_file.h"
#include "files/win32/handle_win32.h"

namespace quillet::files {

std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit, std::uint64_t* length) {
  // Other programs may keep the file open meanwhile, as they may on other systems.
  Handle h(CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) fail("Cannot open file", path, GetLastError());
  // A port or a pipe picked as the source could keep the read waiting.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) throw FileError("Cannot open file \"" + path + "\". Not a regular file.", FileProblem::NotRegular);
  std::size_t got = 0;
  while (got < limit) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
    DWORD n = 0;
    if (!ReadFile(h.get(), dst + got, want, &n, nullptr)) fail("Read error on file", path, GetLastError());
    if (n == 0) break;
    got += n;
  }
  LARGE_INTEGER size{};
  const std::uint64_t whole = GetFileSizeEx(h.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  if (!h.close()) fail("Cannot close file", path, GetLastError());
  if (length) *length = got < limit ? got : std::max<std::uint64_t>(got, whole);
  return got;
}

}  // namespace quillet::files
