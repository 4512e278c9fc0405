#include <windows.h>

#include "cli/file_lock.h"
#include "files/win32/handle_win32.h"

namespace quillet::cli {

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

FileLock::FileLock(const std::string& path) {
  const HANDLE h = CreateFileW(files::widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) files::fail("Cannot open the lock file", path, GetLastError());
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY it waits for the other holder.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    files::fail("Cannot lock", path, err);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() { CloseHandle(handleOf(handle_)); }  // closing releases the lock

AppendFile::AppendFile(const std::string& path) : path_(path) {
  // FILE_APPEND_DATA alone: every write goes to the end, in one step.
  const HANDLE h = CreateFileW(files::widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) files::fail("Cannot open file", path, GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

AppendFile::~AppendFile() { CloseHandle(handleOf(handle_)); }

void AppendFile::appendLine(const std::string& line) {
  const std::string whole = line + '\n';
  DWORD written = 0;
  if (!WriteFile(handleOf(handle_), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr))
    files::fail("Cannot write file", path_, GetLastError());
  if (written != whole.size()) files::fail("Cannot write file", path_, ERROR_DISK_FULL);
}

}  // namespace quillet::cli
