// Upload BIN / Download BIN: the emulator memory image between a file and the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/session.h"
#include "files/bin_file.h"

namespace quillet::emulator {

// 2048 bytes for the 2 KiB device signature, else 1024.
std::size_t imageSize(std::uint32_t chipSignature);

// Steps before the file dialog: gauge to 0, the first log line.
void uploadPrologue(device::Session& s);
// After the dialog was confirmed. Throws files::FileError (controls stay Busy, port stays open).
void bUploadClick(device::Session& s, const std::string& path);

void downloadPrologue(device::Session& s);
// Writes the file only whole (a temporary file renamed over the target). Throws files::FileError.
void bDownloadClick(device::Session& s, const std::string& path);

}  // namespace quillet::emulator
