// Read: a chip into a BIN file. Write: a BIN file into a chip.
#pragma once

#include <string>

#include "device/session.h"

namespace quillet::programmer {

// After the save dialog was confirmed. The file is replaced only by a complete image.
// Throws files::FileError.
void bReadEEClick(device::Session& s, const std::string& path);
// After the open dialog was confirmed. Throws files::FileError.
void bWriteEEClick(device::Session& s, const std::string& path);

}  // namespace quillet::programmer
