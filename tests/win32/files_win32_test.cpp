// BIN files on Win32: whole replaces, the old file kept when a replace fails, UTF-8 paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/bin_file.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory named after the process ID. The destructor removes it without
// throwing, and the next test creates it again.
class BinFileWin32 : public ::testing::Test {
 protected:
  BinFileWin32() {
    dir = fs::temp_directory_path() / ("quillet-files-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  ~BinFileWin32() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // UTF-8 text of a path, as the operations pass it.
  static std::string utf8(const fs::path& p) {
    // The u8string bytes are copied as they are, so the text is UTF-8 and not converted through
    // the ANSI code page.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Every entry in the folder, so a temporary file left beside the target makes the list longer.
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(utf8(e.path().filename()));
    return out;
  }
  void write(const fs::path& p, const std::string& bytes) {
    files::writeBinFileWhole(utf8(p), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  fs::path dir;
};

TEST_F(BinFileWin32, NonAsciiPathIsWrittenReadAndNamedAsGiven) {
  const fs::path p = dir / fs::path(u8"čip 24c01 – Ωmega.bin");
  // CR, LF and 0x1A are included because Windows text mode would translate or stop on them, so
  // they come back intact only through binary I/O.
  const std::string bytes{'\x00', '\xff', '\x24', '\x0a', '\x0d', '\x1a'};
  write(p, bytes);
  EXPECT_EQ(names(), std::vector<std::string>{reinterpret_cast<const char*>(u8"čip 24c01 – Ωmega.bin")});
  std::uint8_t back[16]{};
  // The buffer is larger than the file, so the returned count, not the buffer size, gives the
  // length read.
  ASSERT_EQ(files::readBinFile(utf8(p), back, sizeof back), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), bytes.size()), bytes);
}

TEST_F(BinFileWin32, ReplaceLeavesOnlyTheNewBytes) {
  const fs::path p = dir / "image.bin";
  // A long file followed by a short one: no tail of the old 2048 bytes may survive.
  write(p, std::string(2048, 'a'));
  write(p, "bc");
  EXPECT_EQ(contents(p), "bc");
  EXPECT_EQ(names(), std::vector<std::string>{"image.bin"});
}

TEST_F(BinFileWin32, FailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
  const fs::path p = dir / "locked.bin";
  write(p, "old");
  // Another program holds the file open and lets nobody delete or rename it.
  const HANDLE holder = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_THROW(write(p, "new"), files::FileError);
  // The handle is closed before reading back, so the contents check is not blocked.
  CloseHandle(holder);
  EXPECT_EQ(contents(p), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"locked.bin"});
}

TEST_F(BinFileWin32, ReadOnlyFileIsRefusedAndStaysAsItWas) {
  const fs::path p = dir / "protected.bin";
  write(p, "old");
  // The read-only attribute makes the replace fail.
  ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    write(p, "new");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const files::FileError& e) {
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix. The system's reason
    // after it is not compared.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + utf8(p) + "\". ", 0), 0u) << e.what();
  }
  // The attribute is cleared so the fixture's remove_all can delete the file.
  SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(contents(p), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"protected.bin"});
}

// A device is written as it is: the bytes go to NUL, and nothing is made beside it.
TEST_F(BinFileWin32, DeviceIsWrittenInPlace) {
  const fs::path here = fs::current_path();
  // Working inside `dir` means anything created next to "NUL" would land in `dir` and appear in
  // names().
  fs::current_path(dir);
  EXPECT_NO_THROW(files::writeBinFileWhole("NUL", reinterpret_cast<const std::uint8_t*>("abc"), 3));
  // The working directory is restored before the remaining check, so later tests do not run inside
  // a folder that is about to be removed.
  fs::current_path(here);
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(BinFileWin32, NameOfTheSystemsLongestLengthIsSavedAndNothingElseIsLeft) {
  // 251 characters plus ".bin" gives a 255-character file name.
  const std::string name = std::string(255 - 4, 'n') + ".bin";
  write(dir / name, "x");
  EXPECT_EQ(contents(dir / name), "x");
  EXPECT_EQ(names(), std::vector<std::string>{name});
}

TEST_F(BinFileWin32, ErrorsNameTheFileAndTheSystemsReason) {
  const std::string missing = utf8(dir / fs::path(u8"nema-ž.bin"));
  std::uint8_t buf[4];
  try {
    files::readBinFile(missing, buf, sizeof buf);
    FAIL() << "no error";
  } catch (const files::FileError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << what;
    // More than two characters after the prefix proves the system's reason was appended.
    EXPECT_GT(what.size(), ("Cannot open file \"" + missing + "\". ").size() + 2) << what;
  }
  // Writing into a folder that does not exist throws, and the empty listing shows that nothing was
  // created in its place.
  EXPECT_THROW(write(dir / "no-such-folder" / "x.bin", "x"), files::FileError);
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace quillet::testing
