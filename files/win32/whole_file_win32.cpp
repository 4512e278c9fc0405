// Whole-file replace on Win32: a temporary file in the target's folder, flushed, then moved
// over the old one.
#include <windows.h>

#include <algorithm>
#include <random>

#include "files/whole_file.h"
#include "files/win32/handle_win32.h"

namespace quillet::files {

struct WholeFileWriter::Handle {
  files::Handle file;
  std::string shown;
  std::wstring target;
  std::wstring tmp;

  [[noreturn]] void abandon(const char* what, DWORD err) {
    if (file.valid()) file.close();
    DeleteFileW(tmp.c_str());
    fail(what, shown, err);
  }
};

WholeFileWriter::WholeFileWriter(const std::string& path) : h_(std::make_unique<Handle>()) {
  h_->shown = path;
  h_->target = widePath(path, "Cannot create file");
  // The move would replace a read-only file (Windows refuses that itself, other Win32 systems
  // do not); refuse it as opening it for writing would, before anything is written.
  const DWORD attributes = GetFileAttributesW(h_->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    fail("Cannot create file", path, ERROR_ACCESS_DENIED);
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
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) fail("Cannot create file", path, GetLastError());
  }
  fail("Cannot create file", path, ERROR_FILE_EXISTS);
}

WholeFileWriter::~WholeFileWriter() {
  if (h_->file.valid()) {
    h_->file.close();
    DeleteFileW(h_->tmp.c_str());
  }
}

void WholeFileWriter::write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 20));
    DWORD w = 0;
    if (!WriteFile(h_->file.get(), p + done, want, &w, nullptr)) h_->abandon("Write error on file", GetLastError());
    if (w == 0) h_->abandon("Write error on file", ERROR_DISK_FULL);  // no progress: the disk takes no more
    done += w;
  }
}

void WholeFileWriter::commit() {
  if (!FlushFileBuffers(h_->file.get())) h_->abandon("Write error on file", GetLastError());
  if (!h_->file.close()) h_->abandon("Cannot close file", GetLastError());
  if (!MoveFileExW(h_->tmp.c_str(), h_->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    h_->abandon("Cannot create file", GetLastError());
}

}  // namespace quillet::files
