// Every error an operation can end with: the number the window's log shows for it, the name
// scripts get, and the meaning every face shows; for a port that did not open, the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "device/error.h"

namespace quillet::testing {
namespace {

using device::Error;
using device::ErrorCode;
using ::testing::HasSubstr;

TEST(DescribeError, EveryCodeHasItsLogNumberAUniqueNameAndAMeaning) {
  // The numbers the device's users know from the log, step by step.
  const std::map<ErrorCode, int> number = {
      {ErrorCode::NoPortNamed, 0},          {ErrorCode::BadSpeed, 100},
      {ErrorCode::PortNotOpened, 100},      {ErrorCode::NoReadyByte, 1},
      {ErrorCode::NoVersionReply, 2},       {ErrorCode::WrongDevice, 5},
      {ErrorCode::LiteVersion, 5},          {ErrorCode::NoSerialReply, 3},
      {ErrorCode::NoSignatureReply, 4},     {ErrorCode::SetupNoReply, 1},
      {ErrorCode::SetupWrongLength, 2},     {ErrorCode::SetupRefused, 3},
      {ErrorCode::NoChipData, 3},           {ErrorCode::ChipDataShort, 4},
      {ErrorCode::ChipBlockNoReply, 3},     {ErrorCode::ChipBlockWrongLength, 4},
      {ErrorCode::ChipBlockRefused, 5},     {ErrorCode::UploadNoReply, 1},
      {ErrorCode::UploadWrongLength, 2},    {ErrorCode::UploadRefused, 3},
      {ErrorCode::DownloadNoReply, 1},      {ErrorCode::DownloadWrongLength, 2},
      {ErrorCode::RunNoAnswer, 4},          {ErrorCode::RunWrongAnswer, 5},
      {ErrorCode::StopNoAnswer, 10},        {ErrorCode::CaptureNotEnded, 10},
      {ErrorCode::NoReadyAfterCapture, 11},
      // A port that went away logs its step's number (none without a step).
      {ErrorCode::PortGone, 0},
      // Files have no log number: the window shows them in a message box.
      {ErrorCode::FileNotFound, 0},         {ErrorCode::FileUnreadable, 0},
      {ErrorCode::FileNotRegular, 0},       {ErrorCode::FileEmpty, 0},
      {ErrorCode::FileTooLong, 0},          {ErrorCode::FileBadRecord, 0},
      {ErrorCode::FileWriteFailed, 0},
  };
  ASSERT_EQ(number.size(), std::size(device::kAllErrorCodes));
  std::set<std::string> names, meanings;
  for (const ErrorCode code : device::kAllErrorCodes) {
    const Error e(code);
    const std::string name = e.name();
    SCOPED_TRACE(name);
    ASSERT_TRUE(number.count(code));
    EXPECT_EQ(e.logNumber(), number.at(code));
    EXPECT_TRUE(names.insert(name).second) << "name used twice";
    EXPECT_THAT(name, ::testing::MatchesRegex("[a-z]+(_[a-z]+)*"));
    const std::string meaning = device::meaning(code);
    EXPECT_FALSE(meaning.empty());
    meanings.insert(meaning);
    // Only a port that did not open has a reason (below); every other error's description is
    // its meaning alone.
    if (code != ErrorCode::PortNotOpened) {
      // A file error without the file's text says its meaning too.
      EXPECT_EQ(device::describe(e), meaning);
      EXPECT_EQ(device::openReason(e), "");
    }
  }
  // Causes that share a number are told apart by their meaning too: only the block write of
  // the chip and of the emulator say the same.
  EXPECT_EQ(meanings.size(), std::size(device::kAllErrorCodes) - 3);
  EXPECT_NE(device::meaning(ErrorCode::SetupRefused), device::meaning(ErrorCode::NoChipData));
  EXPECT_NE(device::meaning(ErrorCode::SetupRefused), device::meaning(ErrorCode::ChipBlockNoReply));
}

// A file error from the files layer keeps its text (it names the file) and gets a code by
// what is known of it and which way the file was going.
TEST(DescribeError, FileErrorsAreNamedByWhatWentWrongAndKeepTheirText) {
  using files::FileError;
  using files::FileProblem;
  struct Case {
    FileError thrown;
    bool reading;
    ErrorCode code;
    std::size_t line;
  };
  const Case cases[] = {
      {FileError("Cannot open file \"a\". No such file or directory.", FileProblem::NotFound), true,
       ErrorCode::FileNotFound, 0},
      // A folder on the way to a file that is being written is not missing: the write failed.
      {FileError("Cannot create file \"a/b\". No such file or directory.", FileProblem::NotFound), false,
       ErrorCode::FileWriteFailed, 0},
      {FileError("Read error on file \"a\". Input/output error."), true, ErrorCode::FileUnreadable, 0},
      {FileError("Write error on file \"a\". No space left on device."), false, ErrorCode::FileWriteFailed, 0},
      {FileError("Cannot open file \"a\". Not a regular file.", FileProblem::NotRegular), true,
       ErrorCode::FileNotRegular, 0},
      {FileError("Cannot create file \"sda\". It is a block device; it is not written.", FileProblem::NotRegular),
       false, ErrorCode::FileNotRegular, 0},
      {FileError("Cannot read file \"a\". It is too large for an image (99999999 bytes).", FileProblem::TooLarge),
       true, ErrorCode::FileTooLong, 0},
      {FileError("Cannot read file \"a.hex\". Line 7: bad checksum.", FileProblem::BadRecord, 7), true,
       ErrorCode::FileBadRecord, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrown.what());
    const Error e = device::fileError(c.thrown, c.reading);
    EXPECT_EQ(e.code, c.code);
    EXPECT_TRUE(e.isFileError());
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(device::describe(e), c.thrown.what());
    EXPECT_EQ(e.logNumber(), 0);
  }
}

TEST(DescribeError, APortThatDidNotOpenSaysWhy) {
  using link::OpenFailureKind;
  struct Case {
    Error error;
    std::string reason;  // what openReason gives, after "the port could not be opened: "
  };
  const Case cases[] = {
      {{ErrorCode::PortNotOpened, "Access is denied.", OpenFailureKind::Busy},
       "the port is busy (another program has it open)"},
      {{ErrorCode::PortNotOpened, "Inappropriate ioctl for device", OpenFailureKind::NotAPort}, "not a serial port"},
      {{ErrorCode::PortNotOpened, "Permission denied", OpenFailureKind::NoPermission},
       "Permission denied; serial ports belong to the group dialout: sudo adduser $USER dialout, then log in again"},
      {{ErrorCode::PortNotOpened, "", OpenFailureKind::NoPermission},
       "Permission denied; serial ports belong to the group dialout: sudo adduser $USER dialout, then log in again"},
      {{ErrorCode::PortNotOpened, "No such file or directory", OpenFailureKind::Other}, "No such file or directory"},
      {{ErrorCode::PortNotOpened, "Connection refused", OpenFailureKind::Other}, "Connection refused"},
      {{ErrorCode::PortNotOpened, "", OpenFailureKind::Other}, "the port refused its settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.reason);
    EXPECT_EQ(device::openReason(c.error), c.reason);
    EXPECT_EQ(device::describe(c.error), "the port could not be opened: " + c.reason);
    EXPECT_EQ(c.error.logNumber(), 100);
    EXPECT_STREQ(c.error.name(), "port_not_opened");
  }
  // A reason kept with another error is not shown: only the port's opening has one.
  EXPECT_EQ(device::describe(Error(ErrorCode::NoReadyByte, "Permission denied", OpenFailureKind::NoPermission)),
            "no ready byte from the device");
}

// A port that went away: the log keeps the number of the step that found no answer; the
// meaning names the port, and faces show it as a sentence.
TEST(Errors, APortGoneKeepsItsStepsNumberAndNamesThePort) {
  const std::pair<ErrorCode, int> steps[] = {{ErrorCode::StopNoAnswer, 10}, {ErrorCode::CaptureNotEnded, 10},
                                             {ErrorCode::UploadNoReply, 1},  {ErrorCode::NoChipData, 3},
                                             {ErrorCode::ChipDataShort, 4},  {ErrorCode::NoVersionReply, 2}};
  for (const auto& [step, number] : steps) {
    const Error e = device::portGone(Error(step), "ttyUSB0");
    EXPECT_EQ(e.code, ErrorCode::PortGone);
    EXPECT_EQ(e.step, step);
    EXPECT_EQ(e.logNumber(), number);
    EXPECT_STREQ(e.name(), "port_gone");
    EXPECT_FALSE(e.isFileError());
    EXPECT_EQ(device::describe(e), "the device on ttyUSB0 went away");
    EXPECT_EQ(device::sentence(e), "The device on ttyUSB0 went away.");
    // Found gone twice, it stays the first step's.
    EXPECT_EQ(device::portGone(e, "other"), e);
  }
  // A file's error is no port's.
  EXPECT_EQ(device::portGone(Error(ErrorCode::FileNotFound, "x"), "ttyUSB0").code, ErrorCode::FileNotFound);
}

}  // namespace
}  // namespace quillet::testing
