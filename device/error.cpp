/*
 * Holds one row per ErrorCode with its log number, script name and plain meaning, and builds the
 * texts and values of device::Error from those rows. A static_assert checks at compile time that
 * the rows cover every code in declaration order, so rowOf can index by the code's value. describe
 * chooses its wording by kind: a file error's own reason, the name of the port that went away, or
 * the meaning followed by openReason. sentence then capitalises that text and ends it with a stop.
 * fileError and portGone build errors from a file failure or from a step cut short by a lost port.
 */
#include "device/error.h"

#include <cctype>
#include <iterator>

namespace quillet::device {

namespace {

// number is what logNumber reports; name and meaning feed name() and meaning().
struct Row {
  ErrorCode code;
  int number;
  const char* name;
  const char* meaning;
};

// In the order of ErrorCode. The number is what the device's own tools have always logged for
// the step; several causes share one where the step is the same.
constexpr Row kRows[] = {
    {ErrorCode::NoPortNamed, 0, "no_port_named", "no port was chosen"},
    {ErrorCode::BadSpeed, 100, "bad_speed", "the speed is not a number of bauds"},
    {ErrorCode::PortNotOpened, 100, "port_not_opened", "the port could not be opened"},
    {ErrorCode::NoReadyByte, 1, "no_ready_byte", "no ready byte from the device"},
    {ErrorCode::NoVersionReply, 2, "no_version_reply", "no valid reply to the version request"},
    {ErrorCode::WrongDevice, 5, "wrong_device", "the device is not a Tessaly"},
    {ErrorCode::LiteVersion, 5, "lite_version", "the Lite version has no emulator or sniffer"},
    {ErrorCode::NoSerialReply, 3, "no_serial_reply", "no valid reply to the serial number request"},
    {ErrorCode::NoSignatureReply, 4, "no_signature_reply", "no valid reply to the signature request"},
    {ErrorCode::SetupNoReply, 1, "setup_no_reply", "no valid reply to the setup request"},
    {ErrorCode::SetupWrongLength, 2, "setup_wrong_length", "the setup reply has the wrong length"},
    {ErrorCode::SetupRefused, 3, "setup_refused", "the device refused the setup"},
    {ErrorCode::NoChipData, 3, "no_chip_data", "the device sent no chip data"},
    {ErrorCode::ChipDataShort, 4, "chip_data_short", "the chip data stopped short"},
    {ErrorCode::ChipBlockNoReply, 3, "chip_block_no_reply", "no valid reply to a block write"},
    {ErrorCode::ChipBlockWrongLength, 4, "chip_block_wrong_length", "a block write reply has the wrong length"},
    {ErrorCode::ChipBlockRefused, 5, "chip_block_refused", "the device refused a block write"},
    {ErrorCode::UploadNoReply, 1, "upload_no_reply", "no valid reply to a block write"},
    {ErrorCode::UploadWrongLength, 2, "upload_wrong_length", "a block write reply has the wrong length"},
    {ErrorCode::UploadRefused, 3, "upload_refused", "the device refused a block write"},
    {ErrorCode::DownloadNoReply, 1, "download_no_reply", "no valid reply to a block read"},
    {ErrorCode::DownloadWrongLength, 2, "download_wrong_length", "a block read reply has the wrong length"},
    {ErrorCode::RunNoAnswer, 4, "run_no_answer", "no answer to the run request"},
    {ErrorCode::RunWrongAnswer, 5, "run_wrong_answer", "wrong answer to the run request"},
    {ErrorCode::StopNoAnswer, 10, "stop_no_answer", "no answer to the stop polls"},
    {ErrorCode::CaptureNotEnded, 10, "capture_not_ended", "the capture did not end after the stop pulse"},
    {ErrorCode::NoReadyAfterCapture, 11, "no_ready_after_capture", "no ready byte after the capture ended"},
    {ErrorCode::PortGone, 0, "port_gone", "the device went away"},
    {ErrorCode::FileNotFound, 0, "file_not_found", "the file does not exist"},
    {ErrorCode::FileUnreadable, 0, "file_unreadable", "the file could not be read"},
    {ErrorCode::FileNotRegular, 0, "file_not_regular", "not a file that images are kept in"},
    {ErrorCode::FileEmpty, 0, "file_empty", "the file is empty"},
    {ErrorCode::FileTooLong, 0, "file_too_long", "the file holds more than the target"},
    {ErrorCode::FileBadRecord, 0, "file_bad_record", "a record of the file is wrong"},
    {ErrorCode::FileWriteFailed, 0, "file_write_failed", "the file could not be written"},
};

// Sizes are compared first so the loop never reads past either one, and a row out of place fails
// the build.
constexpr bool rowsInCodeOrder() {
  if (std::size(kRows) != kErrorCodeCount) return false;
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].code != static_cast<ErrorCode>(i)) return false;
  return true;
}
static_assert(rowsInCodeOrder(), "one row for each ErrorCode, in its order");

// Indexing by the code is in range for every code because the rows were checked to match the codes
// one for one, in order.
const Row& rowOf(ErrorCode code) { return kRows[static_cast<std::size_t>(code)]; }

}  // namespace

// A PortGone error logs the number of the step it cut short: with step SetupRefused it logs 3. One
// built without a step keeps the default NoPortNamed and logs 0.
int Error::logNumber() const { return rowOf(code == ErrorCode::PortGone ? step : code).number; }

const char* Error::name() const { return rowOf(code).name; }

const char* meaning(ErrorCode code) { return rowOf(code).meaning; }

// Only PortNotOpened has an open reason; every other code gives an empty string, which describe
// treats as nothing to add.
std::string openReason(const Error& e) {
  if (e.code != ErrorCode::PortNotOpened) return {};
  switch (e.refusal) {
    case link::OpenFailureKind::Busy:
      // Windows says "Access is denied" for a port another program holds.
      return "the port is busy (another program has it open)";
    case link::OpenFailureKind::NotAPort:
      return "not a serial port";
    case link::OpenFailureKind::NoPermission:
      // The system's own words, or Permission denied when none were kept, are followed by the hint
      // about the group.
      return (e.reason.empty() ? std::string("Permission denied") : e.reason) +
             "; serial ports belong to the group dialout: sudo adduser $USER dialout, then log in again";
    case link::OpenFailureKind::Other:
      break;
  }
  // Opened, then refused the line settings or timeouts.
  return e.reason.empty() ? "the port refused its settings" : e.reason;
}

std::string describe(const Error& e) {
  // File errors are handled first because their reason is the whole message; an empty reason falls
  // back to the code's meaning.
  if (e.isFileError()) return e.reason.empty() ? meaning(e.code) : e.reason;
  // With COM3 as the reason this reads "the device on COM3 went away"; with no reason it is the
  // plain meaning.
  if (e.code == ErrorCode::PortGone) return e.reason.empty() ? meaning(e.code) : "the device on " + e.reason + " went away";
  const std::string why = openReason(e);
  return why.empty() ? meaning(e.code) : std::string(meaning(e.code)) + ": " + why;
}

Error portGone(const Error& stepError, const std::string& port) {
  // An error that is already PortGone, or is a file error, comes back unchanged. Wrapping twice
  // therefore keeps the first step, and file errors keep their own codes.
  if (stepError.code == ErrorCode::PortGone || stepError.isFileError()) return stepError;
  Error out(ErrorCode::PortGone, port);
  out.step = stepError.code;
  return out;
}

std::string sentence(const Error& e) {
  std::string text = describe(e);
  // The cast through unsigned char keeps toupper defined for bytes above 127, so "the file is
  // empty" becomes "The file is empty".
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // A text that already ends in a stop gets no second one, and an empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

Error fileError(const files::FileError& e, bool reading) {
  // The default depends on direction: a failed read is FileUnreadable and a failed write is
  // FileWriteFailed, unless the problem points to a more exact code.
  ErrorCode code = reading ? ErrorCode::FileUnreadable : ErrorCode::FileWriteFailed;
  switch (e.problem()) {
    case files::FileProblem::NotFound:
      // A missing file becomes FileNotFound only when reading; a write keeps FileWriteFailed.
      if (reading) code = ErrorCode::FileNotFound;
      break;
    case files::FileProblem::NotRegular: code = ErrorCode::FileNotRegular; break;
    case files::FileProblem::TooLarge: code = ErrorCode::FileTooLong; break;
    case files::FileProblem::BadRecord: code = ErrorCode::FileBadRecord; break;
    case files::FileProblem::Other: break;
  }
  Error out(code, e.what());
  // The file error's line is copied whatever the problem was.
  out.line = e.line();
  return out;
}

}  // namespace quillet::device
