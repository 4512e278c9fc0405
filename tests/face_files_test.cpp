// The faces' files as Results: what a user is told when one fails, and what lands in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/face_files.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

// Reads the file's bytes with readFile and copies them byte for byte into a string, so line ends
// are compared as written.
std::string textOf(const std::string& path) {
  const auto bytes = readFile(path);
  return {bytes.begin(), bytes.end()};
}

// Each case pins the error code; the text describe gives is checked only where one is listed, and
// the output case lists none.
TEST(FaceFiles, FailuresAreTheFilesErrorsWithTheTextTheUserIsShown) {
  TempDir dir;
  const std::string missing = dir.file("none/x.txt");
  struct Case {
    const char* what;
    std::optional<device::Error> error;
    device::ErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"input", device::InputFile::open(missing).failure(), device::ErrorCode::FileNotFound,
       "Cannot open file \"" + missing + "\". No such file or directory."},
      {"input, a folder", [&] {
         // Opening a folder may succeed, so whichever step fails, the open or the first read,
         // supplies the error; the expected result is FileUnreadable.
         auto in = device::InputFile::open(dir.path().string());
         return in ? in.value().readPieces([](std::string_view) { return true; }).failure() : in.failure();
       }(),
       device::ErrorCode::FileUnreadable, "Cannot read file \"" + dir.path().string() + "\". Is a directory."},
      {"output", device::OutputFile::open(missing).failure(), device::ErrorCode::FileWriteFailed, ""},
  };
  for (const auto& c : cases) {
    // ASSERT ends the test on the first case with no error, before the optional is dereferenced.
    ASSERT_TRUE(c.error) << c.what;
    EXPECT_EQ(c.error->code, c.code) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(device::describe(*c.error), c.text) << c.what;
    }
  }
}

TEST(FaceFiles, InputComesInPiecesInOrderUntilThePieceSaysStop) {
  TempDir dir;
  const std::string path = dir.file("long.txt");
  std::string text;
  // About 200 KiB of numbered lines, enough that readPieces hands it over in more than one piece,
  // as the non-stopping pass requires.
  for (int i = 0; text.size() < 200 * 1024; ++i) text += std::to_string(i) + "\n";
  writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));

  for (const bool stopAfterFirst : {false, true}) {
    auto in = device::InputFile::open(path);
    ASSERT_TRUE(in.ok());
    std::vector<std::string> pieces;
    const auto read = in.value().readPieces([&](std::string_view piece) {
      pieces.emplace_back(piece);
      // Returning false asks readPieces to stop. The read is still ok, yields exactly one piece,
      // and that piece is a prefix of the text.
      return !stopAfterFirst;
    });
    ASSERT_TRUE(read.ok());
    std::string all;
    for (const auto& p : pieces) all += p;
    if (stopAfterFirst) {
      EXPECT_EQ(pieces.size(), 1u);
      EXPECT_EQ(all, text.substr(0, all.size()));
    } else {
      EXPECT_GT(pieces.size(), 1u);
      EXPECT_EQ(all, text);
    }
  }
}

TEST(FaceFiles, AnOutputFileAppearsWholeOnCommitAndNotWithout) {
  TempDir dir;
  const std::string kept = dir.file("kept.txt"), dropped = dir.file("dropped.txt");
  for (const auto& [path, commit] : {std::pair{kept, true}, std::pair{dropped, false}}) {
    auto out = device::OutputFile::open(path);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.value().write("one\n").ok());
    ASSERT_TRUE(out.value().write("two\n").ok());
    // Two writes leave nothing at the path until commit. The dropped file's OutputFile is never
    // committed, and the later check shows it never appears.
    EXPECT_FALSE(std::filesystem::exists(path));
    if (commit) {
      ASSERT_TRUE(out.value().commit().ok());
    }
  }
  EXPECT_EQ(textOf(kept), "one\ntwo\n");
  EXPECT_FALSE(std::filesystem::exists(dropped));
}

}  // namespace
}  // namespace quillet::testing
