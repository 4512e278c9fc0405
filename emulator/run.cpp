#include "emulator/run.h"

namespace quillet::emulator {
// Being written; see the header.
void bStartClick(device::Session&) {}
void Timer1Timer(device::Session&) {}
std::string traceLine(std::uint8_t, std::uint8_t) { return {}; }
}  // namespace quillet::emulator
