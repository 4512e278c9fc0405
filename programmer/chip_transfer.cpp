#include "programmer/chip_transfer.h"

namespace quillet::programmer {
// Being written; see the header.
void bReadEEClick(device::Session&, const std::string&) {}
void bWriteEEClick(device::Session&, const std::string&) {}
}  // namespace quillet::programmer
