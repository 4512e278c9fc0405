/*
 * Windows versions of FileLock and AppendFile. Each one opens its path with CreateFileW, keeps the
 * HANDLE as an integer, and closes it in the destructor unless it holds kNoHandle. FileLock takes
 * an exclusive lock on the file's first byte and holds it until the handle closes. AppendFile
 * opens the file for appending only and writes one line per call. Failures become device::Error
 * file errors carrying the system's error code, built as write errors (reading is false).
 */
#include <windows.h>

#include "cli/file_lock.h"
#include "files/win32/handle_win32.h"

namespace quillet::cli {

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

device::Error failure(const char* what, const std::string& path, DWORD err) {
  return device::fileError(files::failure(what, path, err), false);
}

// A path that is no UTF-8 has no UTF-16 form: refused as a bad name, as files/ does.
device::Error badName(const std::string& path) { return failure("Cannot open file", path, ERROR_INVALID_NAME); }

}  // namespace

device::Result<FileLock> FileLock::take(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  // An empty widened path is taken to mean the path could not be converted.
  if (wide.empty()) return badName(path);
  // OPEN_ALWAYS creates the lock file if it is missing, and the broad share flags let other
  // processes open it too; only the byte lock keeps them out.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure("Cannot open the lock file", path, GetLastError());
  // A zeroed OVERLAPPED places the one-byte lock at offset 0.
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY it waits for the other holder.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    // The error is read before CloseHandle, which could change the last error, and the handle is
    // closed so a failed lock does not leave it open.
    CloseHandle(h);
    return failure("Cannot lock", path, err);
  }
  // From here the FileLock owns the handle, and its destructor releases the lock.
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::~FileLock() {
  if (handle_ != kNoHandle) CloseHandle(handleOf(handle_));  // closing releases the lock
}

device::Result<AppendFile> AppendFile::open(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  if (wide.empty()) return badName(path);
  // FILE_APPEND_DATA alone: every write goes to the end, in one step.
  const HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure("Cannot open file", path, GetLastError());
  return AppendFile(path, reinterpret_cast<std::intptr_t>(h));
}

AppendFile::~AppendFile() {
  if (handle_ != kNoHandle) CloseHandle(handleOf(handle_));
}

device::Result<device::Done> AppendFile::appendLine(const std::string& line) {
  // The newline is added before the single WriteFile, so the line and its end reach the file
  // together.
  const std::string whole = line + '\n';
  DWORD written = 0;
  if (!WriteFile(handleOf(handle_), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr))
    return failure("Cannot write file", path_, GetLastError());
  // WriteFile succeeded here but wrote less than asked and gave no code of its own, so a short
  // write is reported as a full disk.
  if (written != whole.size()) return failure("Cannot write file", path_, ERROR_DISK_FULL);
  return device::Done{};
}

}  // namespace quillet::cli
