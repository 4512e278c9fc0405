#include "job/ports.h"

#include "link/port_list.h"

namespace quillet::job {

std::string kindName(PortKind k) {
  switch (k) {
    case PortKind::Usb: return "usb";
    case PortKind::Simulator: return "simulator";
    case PortKind::Other: return "serial";
  }
  return "serial";
}

std::string portFor(const std::vector<std::string>& all, const std::string& asked, std::vector<std::string>* candidates) {
  if (!asked.empty()) {
    // A port is asked for as `ports` shows it as well as by its path.
    const int i = link::findPort(all, asked);
    return i >= 0 ? all[static_cast<std::size_t>(i)] : asked;
  }
  std::vector<std::string> fit;
  for (const auto& p : all)
    if (portKind(p) != PortKind::Other) fit.push_back(p);
  std::string one = fit.size() == 1 ? fit.front() : std::string();
  if (candidates) *candidates = std::move(fit);
  return one;
}

}  // namespace quillet::job
