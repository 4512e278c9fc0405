/*
 * Gives each Phrase the log's wording, with the line's text after the fixed prefix when the phrase
 * has one.
 */
#include "device/report.h"

namespace quillet::device {

std::string logText(const LogLine& line) {
  switch (line.phrase) {
    case Phrase::Plain:
    case Phrase::Mismatch: return line.text;
    case Phrase::Version: return "SW Version: " + line.text;
    case Phrase::SerialNumber: return "Device Serial Number: " + line.text;
    case Phrase::SavedTo: return "Saved to file:" + line.text;
    case Phrase::Writing: return "Writing file:" + line.text;
    case Phrase::Verifying: return "Verifying file:" + line.text;
    case Phrase::Written: return "Writed.";
    case Phrase::Uploading: return "Upload BIN file to emulator...";
    case Phrase::Downloading: return "Download BIN file from emulator...";
    // A Failure line with no error shows "Error: 0".
    case Phrase::Failure: return "Error: " + std::to_string(line.error ? line.error->logNumber() : 0);
  }
  // Reached only by a value outside the enumerators; the raw text is shown.
  return line.text;
}

}  // namespace quillet::device
