// An appended record on Win32: the first text through WholeFileWriter, then appends through a
// handle that others may read while it is open.
#include <windows.h>

#include <algorithm>

#include "files/append_file.h"
#include "files/whole_file.h"
#include "files/win32/handle_win32.h"

namespace quillet::files {

struct AppendFile::Handle {
  files::Handle file;
  std::string shown;
};

// The first text goes through WholeFileWriter, so it replaces any old file whole and is committed
// before the append handle opens. FILE_APPEND_DATA without write access means each WriteFile lands
// at the file's current end. Sharing read and write lets other programs read, or write, while this
// handle stays open.
AppendFile::AppendFile(const std::string& path, const std::string& first) : h_(std::make_unique<Handle>()) {
  h_->shown = path;
  {
    WholeFileWriter whole(path);
    whole.write(first.data(), first.size());
    whole.commit();
  }
  // OPEN_EXISTING relies on the commit above having put the file in place. If the file vanished in
  // between, the call fails instead of making an empty file.
  const HANDLE h = CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("Cannot open file", path, GetLastError());
  h_->file.reset(h);
}

AppendFile::~AppendFile() = default;

void AppendFile::append(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    // Chunks of at most 1 MiB keep the count within a DWORD. For example, 3 MiB of text takes
    // three WriteFile calls.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    DWORD w = 0;
    if (!WriteFile(h_->file.get(), text.data() + done, want, &w, nullptr))
      fail("Write error on file", h_->shown, GetLastError());
    // A success that wrote nothing is reported as a full disk, so the loop cannot spin forever.
    if (w == 0) fail("Write error on file", h_->shown, ERROR_DISK_FULL);
    done += w;
  }
}

}  // namespace quillet::files
