// What went wrong in an operation, as a value: which step failed and why. Every face shows
// the same meaning (describe); the window's log shows the number the device's users know
// ("Error: 3"), which for some numbers stands for more than one cause, so the value keeps the
// cause and the number is only derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "files/bin_file.h"
#include "link/port.h"

namespace quillet::device {

enum class ErrorCode {
  NoPortNamed,  // nothing was asked of the device
  // Connect
  BadSpeed,
  PortNotOpened,
  NoReadyByte,
  NoVersionReply,
  WrongDevice,
  LiteVersion,
  NoSerialReply,
  NoSignatureReply,
  // The setup request before a chip transfer or a run
  SetupNoReply,
  SetupWrongLength,
  SetupRefused,
  // Chip read
  NoChipData,
  ChipDataShort,
  // Chip write, block by block
  ChipBlockNoReply,
  ChipBlockWrongLength,
  ChipBlockRefused,
  // Emulator memory, block by block
  UploadNoReply,
  UploadWrongLength,
  UploadRefused,
  DownloadNoReply,
  DownloadWrongLength,
  // Emulation and capture
  RunNoAnswer,
  RunWrongAnswer,
  StopNoAnswer,
  CaptureNotEnded,
  NoReadyAfterCapture,
  // The port went away under any step (reason: the port's name). The log shows the number of
  // the step that then found no answer (step).
  PortGone,
  // Image files, read and written by the faces. They have no log number: the window shows
  // them in a message box, as the system words them (reason).
  FileNotFound,
  FileUnreadable,
  FileNotRegular,  // a folder, a block device: refused
  FileEmpty,
  FileTooLong,     // more than the target holds
  FileBadRecord,   // a line of a HEX or S-record file (line)
  FileWriteFailed,
};

inline constexpr std::size_t kErrorCodeCount = static_cast<std::size_t>(ErrorCode::FileWriteFailed) + 1;

// Every code, in declaration order (for tables and tests).
inline constexpr auto kAllErrorCodes = [] {
  std::array<ErrorCode, kErrorCodeCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<ErrorCode>(i);
  return all;
}();

struct Error {
  Error() = default;
  Error(ErrorCode c, std::string why = {}, link::OpenFailureKind kind = link::OpenFailureKind::Other)  // NOLINT
      : code(c), reason(std::move(why)), refusal(kind) {}

  ErrorCode code{};
  // For a port that did not open: the system's own words ("Permission denied") and what
  // kind of refusal it was.
  std::string reason;
  link::OpenFailureKind refusal = link::OpenFailureKind::Other;
  // For FileBadRecord: the line, counted from 1.
  std::size_t line = 0;
  // For PortGone: the error the step ended with when its answer did not come.
  ErrorCode step{};

  // The number the log shows after "Error: " (0 for NoPortNamed and the file errors, which
  // log nothing).
  int logNumber() const;
  bool isFileError() const { return code >= ErrorCode::FileNotFound; }
  // A stable identifier for scripts: "setup_refused".
  const char* name() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// The plain meaning, in one line without a final stop: "the device refused the setup". For a
// port that did not open, followed by ": " and openReason; for a file, the text the user is
// shown for it (reason), which names the file.
std::string describe(const Error& e);
// What the code alone means (describe without the port's reason).
const char* meaning(ErrorCode code);
// Why a port did not open, worded for a person where the system's own words mislead, with
// what to do about it where that helps; empty for other errors.
std::string openReason(const Error& e);

// A file that could not be read (reading) or written, as an error value.
Error fileError(const files::FileError& e, bool reading);

// The error of a step that ended because the port went away: PortGone, naming port, with the
// step's own error kept for its number.
Error portGone(const Error& stepError, const std::string& port);

// describe() as one sentence for a person: "The device on ttyUSB0 went away."
std::string sentence(const Error& e);

// An operation's outcome: its data, or the error that ended it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: an error is a failure
  Result(ErrorCode code) : v_(Error(code)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }
  // The error, or nothing on success.
  std::optional<Error> failure() const { return ok() ? std::nullopt : std::optional<Error>(error()); }

 private:
  std::variant<T, Error> v_;
};

// The data of an operation that brings back nothing but its success.
struct Done {
  friend bool operator==(Done, Done) = default;
};

}  // namespace quillet::device
