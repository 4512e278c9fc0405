// BIN files on Win32: read whole, and replace only whole (a temporary file in the same
// folder, flushed, then moved over the old one). Paths come in as UTF-8 and go to the system
// as UTF-16, so names in any script work.
#include <windows.h>

#include <algorithm>
#include <random>

#include "files/bin_file.h"
#include "files/win32/win32_text.h"

namespace quillet::files {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD err) {
  throw FileError(what + " \"" + path + "\". " + win32::systemMessage(err) + ".");
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

std::wstring widePath(const std::string& path) {
  std::wstring wide = win32::widen(path);
  if (wide.empty()) fail("Cannot open file", path, ERROR_INVALID_NAME);
  return wide;
}

}  // namespace

std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit) {
  // Other programs may keep the file open meanwhile, as they may on other systems.
  Handle h(CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) fail("Cannot open file", path, GetLastError());
  std::size_t got = 0;
  while (got < limit) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
    DWORD n = 0;
    if (!ReadFile(h.get(), dst + got, want, &n, nullptr)) fail("Read error on file", path, GetLastError());
    if (n == 0) break;
    got += n;
  }
  if (!h.close()) fail("Cannot close file", path, GetLastError());
  return got;
}

void writeBinFileWhole(const std::string& path, const std::uint8_t* data, std::size_t n) {
  const std::wstring target = widePath(path);
  std::random_device rd;
  std::wstring tmp;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 16 && created == INVALID_HANDLE_VALUE; ++tries) {
    tmp = target + L".quillet-" + std::to_wstring(rd() % 1000000);
    created = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      fail("Cannot create file", path, GetLastError());
  }
  if (created == INVALID_HANDLE_VALUE) fail("Cannot create file", path, ERROR_FILE_EXISTS);
  Handle h(created);
  const auto abandon = [&](const char* what, DWORD err) {
    if (h.valid()) h.close();
    DeleteFileW(tmp.c_str());
    fail(what, path, err);
  };
  for (std::size_t done = 0; done < n;) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 20));
    DWORD w = 0;
    if (!WriteFile(h.get(), data + done, want, &w, nullptr) || w == 0) abandon("Write error on file", GetLastError());
    done += w;
  }
  if (!FlushFileBuffers(h.get())) abandon("Write error on file", GetLastError());
  if (!h.close()) abandon("Cannot close file", GetLastError());
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    abandon("Cannot create file", GetLastError());
}

}  // namespace quillet::files
