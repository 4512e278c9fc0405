// Placeholder until the termios port lands.
#include "link/port_list.h"

namespace quillet::link {
PortOpener systemPortOpener() {
  return [](const std::string&) -> std::unique_ptr<Port> { return nullptr; };
}
}  // namespace quillet::link
