#include "cli/commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/device_run.h"
#include "cli/platform.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

}  // namespace

int cmdPorts(const Common& c) {
  const auto ports = link::listPorts();
  if (c.json) {
    Json list = Json::array();
    for (const auto& p : ports) list.push_back({{"name", p}, {"kind", kindName(portKind(p))}});
    return answer(Json{{"ports", list}}.dump(2) + "\n");
  }
  if (ports.empty() && !c.quiet) std::fprintf(stderr, "No serial ports found.\n");
  // By the name -p takes; an announced simulator's link path after it.
  std::string text;
  for (const auto& p : ports) {
    const std::string label = link::portLabel(p);
    text += label + "  " + kindName(portKind(p)) + (label != p ? "  " + p : "") + "\n";
  }
  return answer(text);
}

int cmdModels(const Common& c) {
  Json list = Json::array();
  std::string text;
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    const auto names = device::modelNames(family);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto size = device::modelSize(family, static_cast<int>(i));
      const char* fam = device::ee_family[static_cast<std::size_t>(family)];
      list.push_back({{"family", fam}, {"model", names[i]}, {"size", size}});
      char line[64];
      std::snprintf(line, sizeof line, "%-10s %-12s %7d\n", fam, names[i].c_str(), static_cast<int>(size));
      text += line;
    }
  }
  return answer(c.json ? Json{{"models", list}}.dump(2) + "\n" : text);
}

int cmdInfo(const Common& c) {
  Cli cli(c);
  cli.face.hideLines(true);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  const device::DeviceInfo info = cli.session.device();
  const std::string& version = info.version;
  const std::string serial = std::to_string(info.serial);
  const bool full = info.kind == device::DeviceKind::Full;
  const std::uint32_t sig = info.signature;
  char sigHex[8];
  std::snprintf(sigHex, sizeof sigHex, "%06X", static_cast<unsigned>(sig));
  const auto emuBytes = emulator::imageSize(sig);
  if (c.json) {
    Json doc = {{"version", version},
                {"kind", full ? "full" : "programmer-only"},
                {"serial", info.serial},
                {"signature", sigHex}};
    if (full) doc["emulator_bytes"] = emuBytes;
    return answer(doc.dump(2) + "\n");
  } else {
    std::string text = "Version:         " + version + "\n" +
                       "Kind:            " + (full ? "emulator, sniffer and programmer" : "programmer only") + "\n" +
                       "Serial number:   " + serial + "\n" + "Signature:       " + sigHex + "\n";
    if (full) text += "Emulator memory: " + std::to_string(emuBytes) + " bytes\n";
    return answer(text);
  }
}

}  // namespace quillet::cli
