#include "emulator/image_transfer.h"

namespace quillet::emulator {
// Being written; see the header.
std::size_t imageSize(std::uint32_t) { return 1024; }
void uploadPrologue(device::Session&) {}
void bUploadClick(device::Session&, const std::string&) {}
void downloadPrologue(device::Session&) {}
void bDownloadClick(device::Session&, const std::string&) {}
std::size_t readBinFile(const std::string&, std::uint8_t*, std::size_t) { return 0; }
void writeBinFileWhole(const std::string&, const std::uint8_t*, std::size_t) {}
}  // namespace quillet::emulator
