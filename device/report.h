// What an operation shows while it runs: log lines, the gauge, trace words and the capture's
// text. Output only: an operation gets its inputs as arguments and never waits on a face, so a
// face must take every call without blocking (the window queues them to its thread, in order;
// the command line prints them). What the operation found comes back as its result, never
// through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/error.h"

namespace quillet::device {

// The lines whose wording a face may choose: the window shows each as the log always has
// (logText), a terminal in its own words. Every other line is Plain, its text shown as it is.
enum class Phrase {
  Plain,
  Version,       // "SW Version: <text>"
  SerialNumber,  // "Device Serial Number: <text>"
  SavedTo,       // "Saved to file:<path>"
  Writing,       // "Writing file:<path>"
  Verifying,     // "Verifying file:<path>"
  Written,       // "Writed."
  Uploading,     // "Upload BIN file to emulator..."
  Downloading,   // "Download BIN file from emulator..."
  Mismatch,      // a difference a verify or blank check found: the text whole
  Failure,       // "Error: <number>": the error is in `error`
};

struct LogLine {
  Phrase phrase = Phrase::Plain;
  std::string text;            // the phrase's variable part, or the whole line
  std::optional<Error> error;  // with Phrase::Failure

  LogLine(std::string line) : text(std::move(line)) {}  // NOLINT: a plain line
  LogLine(const char* line) : text(line) {}             // NOLINT
  LogLine(Phrase p, std::string part = {}) : phrase(p), text(std::move(part)) {}
  static LogLine failure(Error e) {
    LogLine l(Phrase::Failure);
    l.error = std::move(e);
    return l;
  }
};

// The line as the window's log shows it.
std::string logText(const LogLine& line);

class Reporter {
 public:
  virtual ~Reporter() = default;

  // --- the log ---
  // Appends one line (an empty text gives an empty line).
  virtual void logLine(const LogLine& line) = 0;
  // A new operation's log starts here. A face that shows lines as they come (a terminal) has
  // nothing to clear.
  virtual void clearLog() {}

  // --- the sniffer's capture, as the log shows it ---
  // The capture started (on) or ended (off): a face that shows it as it grows starts or stops
  // doing so.
  virtual void capturing(bool) {}
  // Replaces the whole log with the capture's text (line ends start new lines).
  virtual void replaceLog(const std::string&) {}
  // Appends capture text at the very end of the log, continuing its last line.
  virtual void appendLogText(const std::string&) {}

  // --- the emulator's trace ---
  // From the reader thread, in order: each word as the device sent it (low byte first).
  virtual void traceWords(std::vector<std::uint16_t> words) = 0;
  // From the reader thread, between the words: a lone byte was dropped, so words were lost
  // before the next one.
  virtual void traceGap() {}

  // --- the gauge ---
  virtual void setMaxValue(int value) = 0;
  virtual void setProgress(int value) = 0;
};

}  // namespace quillet::device
