// What the Win32 file code shares: a handle that closes itself, and the error it throws.
#pragma once

#include <windows.h>

#include <string>

#include "files/bin_file.h"
#include "files/win32/win32_text.h"

namespace quillet::files {

// "Cannot open file "x". The system cannot find the file specified." and the like.
inline FileError failure(const std::string& what, const std::string& path, DWORD err) {
  const FileProblem problem = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileProblem::NotFound
                              : err == ERROR_DIRECTORY                                    ? FileProblem::NotRegular
                                                                                          : FileProblem::Other;
  return FileError(what + " \"" + path + "\". " + win32::systemMessage(err) + ".", problem);
}
[[noreturn]] inline void fail(const std::string& what, const std::string& path, DWORD err) {
  throw failure(what, path, err);
}

// The UTF-16 form of a UTF-8 path; text that is no UTF-8 fails as a bad name.
inline std::wstring widePath(const std::string& path, const char* what = "Cannot open file") {
  std::wstring wide = win32::widen(path);
  if (wide.empty()) fail(what, path, ERROR_INVALID_NAME);
  return wide;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace quillet::files
