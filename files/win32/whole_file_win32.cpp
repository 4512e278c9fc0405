// Output files on Win32: a disk file is replaced whole (a temporary file in its folder,
// flushed, then moved over it; through a link, the file the link ends at); a device or pipe
// (NUL, a COM port, a named pipe) and the standard output are written in place.
#include <windows.h>

#include <algorithm>
#include <random>

#include "files/whole_file.h"
#include "files/win32/handle_win32.h"

namespace quillet::files {

namespace {

// The path the system ends at after every link, in its \\?\ form; empty when it cannot tell.
std::wstring finalPath(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.assign(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= out.size()) return {};
  out.resize(n);
  return out;
}

}  // namespace

struct WholeFileWriter::Handle {
  files::Handle file;
  HANDLE out = INVALID_HANDLE_VALUE;  // what is written: the temporary file, the node, or stdout
  bool inPlace = false;
  bool standardOutput = false;
  std::string shown;
  std::wstring target;
  std::wstring tmp;

  [[noreturn]] void failOn(const std::string& what, DWORD err) const {
    if (!standardOutput) fail(what, shown, err);
    const std::string verb = what.ends_with(" file") ? what.substr(0, what.size() - 5) : what;
    throw FileError(verb + " the standard output. " + win32::systemMessage(err) + ".");
  }

  [[noreturn]] void abandon(const std::string& what, DWORD err) {
    if (file.valid()) file.close();
    if (!inPlace) DeleteFileW(tmp.c_str());
    failOn(what, err);
  }
};

WholeFileWriter::WholeFileWriter(const std::string& path) : h_(std::make_unique<Handle>()) {
  h_->shown = path;
  h_->target = widePath(path, "Cannot create file");
  // The move would replace a read-only file (Windows refuses that itself, other Win32 systems
  // do not); refuse it, and a folder, as opening it for writing would, before anything is written.
  const DWORD attributes = GetFileAttributesW(h_->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    fail("Cannot create file", path, ERROR_ACCESS_DENIED);
  // What is there now: a device or pipe is written as it is; a disk file through its links.
  const HANDLE existing = CreateFileW(h_->target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      h_->inPlace = true;
      h_->file.reset(existing);
      h_->out = existing;
      return;
    }
    const std::wstring real = finalPath(existing);
    CloseHandle(existing);
    if (!real.empty()) h_->target = real;
  } else {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) fail("Cannot create file", path, err);
  }
  // A short name of its own in the same folder (a move across volumes is no atomic replace),
  // so a target name near the system's limit still has room.
  const std::size_t slash = h_->target.find_last_of(L"\\/:");
  const std::wstring dir = slash == std::wstring::npos ? L"" : h_->target.substr(0, slash + 1);
  std::random_device rd;
  for (int tries = 0; tries < 16; ++tries) {
    h_->tmp = dir + L".quillet-" + std::to_wstring(rd() % 1000000);
    const HANDLE created =
        CreateFileW(h_->tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      h_->file.reset(created);
      h_->out = created;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) fail("Cannot create file", path, GetLastError());
  }
  fail("Cannot create file", path, ERROR_FILE_EXISTS);
}

WholeFileWriter::WholeFileWriter(StandardOutput) : h_(std::make_unique<Handle>()) {
  h_->out = GetStdHandle(STD_OUTPUT_HANDLE);
  h_->inPlace = true;
  h_->standardOutput = true;
}

WholeFileWriter::~WholeFileWriter() {
  if (!h_->file.valid()) return;
  h_->file.close();
  if (!h_->inPlace) DeleteFileW(h_->tmp.c_str());
}

bool WholeFileWriter::inPlace() const { return h_->inPlace; }

void WholeFileWriter::write(const void* data, std::size_t n) {
  if (h_->out == INVALID_HANDLE_VALUE || h_->out == nullptr) h_->failOn("Write error on file", ERROR_INVALID_HANDLE);
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 20));
    DWORD w = 0;
    if (!WriteFile(h_->out, p + done, want, &w, nullptr)) h_->abandon("Write error on file", GetLastError());
    if (w == 0) h_->abandon("Write error on file", ERROR_DISK_FULL);  // no progress: the disk takes no more
    done += w;
  }
}

void WholeFileWriter::commit() {
  if (h_->standardOutput) return;  // nothing kept back: every write went out whole
  if (!h_->file.valid()) h_->failOn("Write error on file", ERROR_INVALID_HANDLE);
  if (h_->inPlace) {
    if (!h_->file.close()) h_->failOn("Cannot close file", GetLastError());
    return;
  }
  if (!FlushFileBuffers(h_->file.get())) h_->abandon("Write error on file", GetLastError());
  if (!h_->file.close()) h_->abandon("Cannot close file", GetLastError());
  if (!MoveFileExW(h_->tmp.c_str(), h_->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    h_->abandon("Cannot create file", GetLastError());
}

}  // namespace quillet::files
