// The log's scratch file on Win32: deleted by the system when its last handle closes, so
// nothing is left behind even when the program is killed.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "files/spill_file.h"
#include "files/win32/handle_win32.h"

namespace quillet::files {

struct SpillFile::Handle {
  files::Handle file;
  std::string folder;
};

// Tries up to 16 random names with CREATE_NEW. Only a name clash retries; any other error throws
// at once, and 16 clashes throw ERROR_FILE_EXISTS. FILE_SHARE_DELETE alone makes other opens for
// reading or writing fail. FILE_FLAG_DELETE_ON_CLOSE has the system remove the file when the last
// handle closes.
std::shared_ptr<SpillFile> SpillFile::create(const std::string& folder) {
  const std::wstring wide = widePath(folder, "Cannot create file");
  std::error_code ec;
  // Errors here are dropped through ec. A folder that could not be made shows up as the
  // CreateFileW failure below.
  std::filesystem::create_directories(std::filesystem::path(wide), ec);
  auto h = std::make_unique<Handle>();
  h->folder = folder;
  std::random_device rd;
  for (int tries = 0; tries < 16 && !h->file.valid(); ++tries) {
    const std::wstring name =
        (std::filesystem::path(wide) / (L"quillet-log-" + std::to_wstring(rd() % 1000000))).wstring();
    // Positioned reads and writes on a synchronous handle: one thread appends while others read.
    const HANDLE created = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (created != INVALID_HANDLE_VALUE) h->file.reset(created);
    else if (GetLastError() != ERROR_FILE_EXISTS) fail("Cannot create file", folder, GetLastError());
  }
  if (!h->file.valid()) fail("Cannot create file", folder, ERROR_FILE_EXISTS);
  return std::shared_ptr<SpillFile>(new SpillFile(std::move(h)));
}

SpillFile::SpillFile(std::unique_ptr<Handle> h) : h_(std::move(h)) {}

SpillFile::~SpillFile() = default;

namespace {

// Splits a 64-bit offset into two DWORD halves. For example, offset 0x100000010 gives Offset 0x10
// and OffsetHigh 1. Passing it on a synchronous handle positions each call by itself, so
// concurrent readers do not share a file pointer.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

}  // namespace

// Writes at size_ in chunks of at most 1 MiB. size_ grows only after every byte is in, so a throw
// leaves size() unchanged and the next append rewrites the same offset.
std::uint64_t SpillFile::append(const void* data, std::size_t n) {
  const std::uint64_t start = size_;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 20));
    OVERLAPPED ov = at(start + done);
    DWORD w = 0;
    if (!WriteFile(h_->file.get(), p + done, want, &w, &ov)) fail("Write error on file", h_->folder, GetLastError());
    if (w == 0) fail("Write error on file", h_->folder, ERROR_DISK_FULL);
    done += w;
  }
  size_ += n;
  return start;
}

void SpillFile::readAt(std::uint64_t offset, void* dst, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(dst);
  for (std::size_t done = 0; done < n;) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 20));
    OVERLAPPED ov = at(offset + done);
    DWORD r = 0;
    if (!ReadFile(h_->file.get(), p + done, want, &r, &ov)) fail("Read error on file", h_->folder, GetLastError());
    // Zero bytes means the file ended first: offset + n reaches past what was appended.
    if (r == 0) fail("Read error on file", h_->folder, ERROR_HANDLE_EOF);
    done += r;
  }
}

std::uint64_t SpillFile::diskUse() const {
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(h_->file.get(), FileStandardInfo, &info, sizeof info)) return 0;
  // Allocated space, which can differ from size(); a failed query gives 0.
  return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

}  // namespace quillet::files
