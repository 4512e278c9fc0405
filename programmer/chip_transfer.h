// Read: a chip into a BIN file. Write: a BIN file into a chip.
#pragma once

#include <string>

#include "device/session.h"

namespace quillet::programmer {

// After the save dialog was confirmed. The file is replaced only by a complete image.
// Throws emulator::FileError.
void bReadEEClick(device::Session& s, const std::string& path);
// After the open dialog was confirmed. Throws emulator::FileError.
void bWriteEEClick(device::Session& s, const std::string& path);

}  // namespace quillet::programmer
