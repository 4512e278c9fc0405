/*
 * Implements the ports, models and info commands. Ports and models read the port list or the model
 * catalogue and give aligned text or a JSON document through answer, which turns a failed write to
 * stdout into kFile. Info connects as a programmer through Cli and prints the device's version,
 * kind, serial number and signature. With more than one port, or "all", it goes through
 * infoOnPorts instead, which connects to each port in turn, gathers one block or JSON entry per
 * port, and returns the smallest nonzero exit code seen.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/device_run.h"
#include "cli/multi_port.h"
#include "cli/platform.h"
#include "cli/signals.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "job/errors.h"
#include "job/ports.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

}  // namespace

int cmdPorts(const Common& c, bool namesOnly) {
  const auto ports = link::listPorts();
  // The port list is already read, but the clash is refused with kUsage before anything reaches
  // stdout.
  if (namesOnly && c.json) {
    std::fprintf(stderr, "--names and --json are two ways to list the ports; give one.\n");
    return kUsage;
  }
  if (namesOnly) {
    std::string names;
    for (const auto& p : ports) names += link::portLabel(p) + "\n";
    return answer(names);
  }
  if (c.json) {
    Json list = Json::array();
    // The JSON name is the raw port string; --names and the text list print portLabel instead.
    for (const auto& p : ports) list.push_back({{"name", p}, {"kind", job::kindName(job::portKind(p))}});
    return answer(Json{{"ports", list}}.dump(2) + "\n");
  }
  if (ports.empty() && !c.quiet) std::fprintf(stderr, "No serial ports found.\n");
  // By the name -p takes; an announced simulator's link path after it.
  std::string text;
  for (const auto& p : ports) {
    const std::string label = link::portLabel(p);
    // The raw path follows only when the label differs from it, so a plain device port appears
    // once.
    text += label + "  " + job::kindName(job::portKind(p)) + (label != p ? "  " + p : "") + "\n";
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
      // The family constant indexes ee_family directly, so each family listed must be a valid
      // index into it.
      const char* fam = device::ee_family[static_cast<std::size_t>(family)];
      list.push_back({{"family", fam}, {"model", names[i]}, {"size", size}});
      char line[64];
      std::snprintf(line, sizeof line, "%-10s %-12s %7d\n", fam, names[i].c_str(), static_cast<int>(size));
      text += line;
    }
  }
  return answer(c.json ? Json{{"models", list}}.dump(2) + "\n" : text);
}

namespace {

Json infoJson(const device::DeviceInfo& info) {
  const bool full = info.kind == device::DeviceKind::Full;
  char sigHex[8];
  // %06X pads the signature to six hex digits: 0x1A2B gives "001A2B".
  std::snprintf(sigHex, sizeof sigHex, "%06X", static_cast<unsigned>(info.signature));
  Json doc = {{"version", info.version},
              {"kind", full ? "full" : "programmer-only"},
              {"serial", info.serial},
              {"signature", sigHex}};
  // Only a full device reports emulator memory; a programmer-only entry has no emulator_bytes key.
  if (full) doc["emulator_bytes"] = emulator::imageSize(info.signature);
  return doc;
}

std::string infoText(const device::DeviceInfo& info) {
  const bool full = info.kind == device::DeviceKind::Full;
  char sigHex[8];
  std::snprintf(sigHex, sizeof sigHex, "%06X", static_cast<unsigned>(info.signature));
  std::string text = "Version:         " + info.version + "\n" +
                     "Kind:            " + (full ? "emulator, sniffer and programmer" : "programmer only") + "\n" +
                     "Serial number:   " + std::to_string(info.serial) + "\n" + "Signature:       " + sigHex + "\n";
  if (full) text += "Emulator memory: " + std::to_string(emulator::imageSize(info.signature)) + " bytes\n";
  return text;
}

// info on several ports, one after the other in the order given: each port's block, or its
// failure, and the exit code of the first kind of failure in the exit codes' order, as the
// transfers on several ports give it.
int infoOnPorts(const Common& c, const std::vector<std::string>& ports) {
  if (!c.record.empty()) {
    std::fprintf(stderr, "--record keeps the session of one port; give one -p.\n");
    return kUsage;
  }
  if (ports.empty()) {
    std::fprintf(stderr, "No USB serial port and no simulator found; name ports with -p.\n");
    return kPort;
  }
  // One copy of the options is reused, with only its port changed for each pass of the loop.
  Common one = c;
  one.json = false;  // each port's failure goes into the one document below
  int rc = kOk;
  Json list = Json::array();
  std::string text;
  for (const auto& port : ports) {
    // After Ctrl+C the remaining ports are skipped, but the blocks already gathered are still
    // printed.
    if (signals().interrupted) break;
    one.port = port;
    // A new Cli per port, so its destructor closes this port before the next one opens.
    Cli cli(one);
    cli.face.hideLines(true);
    std::string opened;
    int code = cli.choosePort(opened);
    // Stays empty when choosePort fails, which separates a port that could not be chosen from a
    // connect that returned an error.
    std::optional<device::Result<device::DeviceInfo>> r;
    if (code == kOk) {
      r = device::bInfoClick(cli.session, ConnectAs::Programmer, opened, c.baud);
      code = cli.connected(*r, opened);
    }
    // Keeps the smallest nonzero code: codes 4 then 3 give 3, and kInterrupted (130) yields to any
    // other failure.
    if (code != kOk && (rc == kOk || code < rc)) rc = code;
    Json entry = {{"port", port}, {"name", job::shortPortName(port)}};
    std::string block = "Port:            " + job::shortPortName(port) + "\n";
    if (code == kOk) {
      entry.update(infoJson(r->value()));
      block += infoText(r->value());
    } else if (code == kInterrupted) {
      entry["error"] = job::interruptedJson();
      block += "Failed:          interrupted\n";
    } else if (r && !*r) {
      entry["error"] = job::errorJson(r->error());
      block += "Failed:          " + device::logText(device::LogLine::failure(r->error())) + " (" +
               device::describe(r->error()) + ")\n";
    } else {
      // No device error to describe here, only the code choosePort or connected returned.
      block += "Failed:          exit code " + std::to_string(code) + "\n";
    }
    list.push_back(std::move(entry));
    text += (text.empty() ? "" : "\n") + block;
  }
  // Any interruption, even one that came after the last port, decides the exit code.
  if (signals().interrupted) rc = kInterrupted;
  const int out = answer(c.json ? list.dump(2) + "\n" : text);
  // A failed write of the answer outranks the ports' own codes.
  return out != kOk ? out : rc;
}

}  // namespace

int cmdInfo(const Common& c, const std::vector<std::string>& ports) {
  // One named port without "all" takes the direct path: one connection and one block with no
  // "Port:" line.
  if (ports.size() > 1 || std::find(ports.begin(), ports.end(), "all") != ports.end())
    return infoOnPorts(c, expandPorts(ports));
  Cli cli(c);
  cli.face.hideLines(true);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  // The info gathered by connect's exchange; no second request goes to the device.
  const device::DeviceInfo info = cli.session.device();
  return answer(c.json ? infoJson(info).dump(2) + "\n" : infoText(info));
}

}  // namespace quillet::cli
