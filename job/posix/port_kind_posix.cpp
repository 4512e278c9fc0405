#include <filesystem>

#include "job/ports.h"
#include "link/port_list.h"

namespace quillet::job {

PortKind portKind(const std::string& portName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(portName);
  if (path.parent_path() == fs::path(link::announceDir())) return PortKind::Simulator;
  // A USB adapter's tty has the USB bus among the devices it hangs from.
  const fs::path sys = fs::path("/sys/class/tty") / path.filename() / "device";
  const fs::path real = fs::canonical(sys, ec);
  if (!ec && real.string().find("/usb") != std::string::npos) return PortKind::Usb;
  return PortKind::Other;
}

}  // namespace quillet::job
