// Upload BIN / Download BIN: the emulator memory image between a file and the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "device/session.h"

namespace quillet::emulator {

// A BIN file that could not be read or written; what() is the system's text for it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 2048 bytes for the 2 KiB device signature, else 1024.
std::size_t imageSize(std::uint32_t chipSignature);

// Steps before the file dialog: gauge to 0, the first log line.
void uploadPrologue(device::Session& s);
// After the dialog was confirmed. Throws FileError (controls stay Busy, port stays open).
void bUploadClick(device::Session& s, const std::string& path);

void downloadPrologue(device::Session& s);
// Writes the file only whole (a temporary file renamed over the target). Throws FileError.
void bDownloadClick(device::Session& s, const std::string& path);

// Reads a whole BIN file (up to limit bytes) into dst; returns the count. Throws FileError.
std::size_t readBinFile(const std::string& path, std::uint8_t* dst, std::size_t limit);
// Replaces path with exactly these bytes, or leaves it untouched. Throws FileError.
void writeBinFileWhole(const std::string& path, const std::uint8_t* data, std::size_t n);

}  // namespace quillet::emulator
