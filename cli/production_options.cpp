// The options of a run on several ports, and the ports they name.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>

#include "cli/multi_port.h"
#include "cli/platform.h"
#include "job/ports.h"
#include "link/port_list.h"
#include "link/rfc2217.h"

namespace quillet::cli {

void addProductionOptions(CLI::App* cmd, ProductionArgs& p, bool serials) {
  cmd->add_option("--log", p.log, "append one JSON line per chip to this production log");
  // Without serials only --log is added.
  if (!serials) return;
  cmd->add_option("--serial-at", p.serialAt, "patch a serial number into each chip's image at this address (0x.. hex)");
  cmd->add_option("--serial-start", p.serialStart, "the first serial number (when --serial-file does not exist yet)");
  cmd->add_option("--serial-step", p.serialStep, "from one chip's number to the next")->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--serial-format", p.serialFormat, "le32, be32, le16, be16, ascii:N (N decimal digits), "
                                                     "mac:PREFIX (6 bytes, e.g. mac:02:00:00)")
      ->capture_default_str();
  cmd->add_option("--serial-file", p.serialFile, "keeps the next serial number between runs (locked while used)");
}

void addSkipOptions(CLI::App* cmd, ChipArgs& a) {
  cmd->add_option("--skip", a.skip, "leave these bytes out of the compare, e.g. 0x10:4 (ADDR:LEN, more than once)")
      ->type_name("ADDR:LEN");
  // These fill ChipArgs, so on chip verify they only name a range to skip and patch nothing.
  cmd->add_option("--serial-at", a.serialAt, "leave out the serial number chip write patched in at this address");
  cmd->add_option("--serial-format", a.serialFormat, "the serial number's format, as chip write took it (default le32)");
}

bool runsOnSeveral(const ProductionArgs& p) {
  // Any production option sends even a single port through cmdMulti, so one -p with --log still
  // writes the log.
  return p.ports.size() > 1 || std::find(p.ports.begin(), p.ports.end(), "all") != p.ports.end() ||
         !p.log.empty() || p.serialAt || p.serialStart || !p.serialFile.empty();
}

std::vector<std::string> expandPorts(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  std::vector<std::string> seen;  // the same device named twice (a link, a relative path) runs once
  const std::vector<std::string> listed = link::listPorts();
  const auto add = [&](std::string p) {
    // A name as `ports` shows it stands for its port, as with one -p.
    if (const int i = link::findPort(listed, p); i >= 0) p = listed[static_cast<std::size_t>(i)];
    std::error_code ec;
    // Network names are compared as given. Other names are compared as a weakly_canonical path,
    // which also works for paths that do not exist; when that fails, the name itself is the key.
    std::string key = link::isNetworkPortName(p) ? p : std::filesystem::weakly_canonical(p, ec).string();
    if (ec) key = p;
    // A duplicate is dropped and the first spelling is kept, in the order given.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    out.push_back(p);
  };
  for (const auto& p : given) {
    if (p != "all") {
      add(p);
      continue;
    }
    // All expands in place to every listed port whose kind is not Other; ports already named, or a
    // second all, add nothing.
    for (const auto& port : listed)
      if (job::portKind(port) != job::PortKind::Other) add(port);
  }
  return out;
}

}  // namespace quillet::cli
