#include "cli/commands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>
#include <vector>

#include "cli/device_run.h"
#include "cli/image_commands.h"
#include "cli/platform.h"
#include "cli/terminal_face.h"
#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "emulator/run.h"
#include "emulator/sniffer.h"
#include "files/bin_file.h"
#include "files/whole_file.h"
#include "image/compare.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "link/session_file.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::cli {

namespace {

using device::ConnectAs;
using Json = nlohmann::json;

// The chip's bytes as last read or written, as the command's summary: the checksums on
// stderr, or with --json one document on stdout.
int chipSummary(Cli& cli, std::span<const std::uint8_t> chip, const image::Comparison* verified = nullptr) {
  if (!cli.common.json) {
    cli.face.say(checksumLine(chip));
    return kOk;
  }
  Json doc = checksumJson(chip);
  if (verified) doc.update(comparisonJson(*verified, "file", "chip"));
  return answer(doc.dump(2) + "\n");
}

// checkInput's lines on the command's face: errors always, the --truncate note unless quiet.
InputSay sayTo(TerminalFace& face) {
  return [&face](const std::string& line, bool error) { error ? face.sayError(line) : face.say(line); };
}

constexpr const char* kChipEmptyHint = "; to erase a chip use `quillet-cli chip erase`";

// Reads the chip with the Read button's exchange and compares it with the file as the chip
// holds it once written: the window's Verify, through the same code.
int verifyChip(Cli& cli, const device::Selection& sel, const ChipArgs& a, const image::FileOptions& options) {
  cli.writing = Cli::Writing::Nothing;
  cli.face.showBytes(true);
  programmer::Verification v;
  try {
    v = programmer::bVerifyClick(cli.session, sel, a.file, options);
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  // The differences belong under the "Differs:" line, before the transfer's summary.
  if (!v.error)
    for (const auto& line : differenceLines(v.comparison, a.maxDiffs, "file", "chip")) cli.face.say(line);
  if (const int rc = cli.outcome(v.error)) return rc;
  if (const int rc = chipSummary(cli, v.chip, &v.comparison)) return rc;
  return v.comparison.same() ? kOk : kMismatch;
}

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

int cmdChipRead(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  image::FileOptions options = c.file;
  options.standardOutput = isStdout(a.file);
  if (options.standardOutput && c.json) {
    std::fprintf(stderr, "-o - and --json both write to the standard output; give the image a file name.\n");
    return kUsage;
  }
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  cli.face.showBytes(true);
  try {
    const auto read = programmer::bReadEEClick(cli.session, sel, a.file, options);
    if (const int rc = cli.outcome(read)) return rc;
    return chipSummary(cli, read.value());
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdChipWrite(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (!checkInput(sayTo(cli.face), a.file, programmer::chipTarget(sel), c.file, InputUse::Write, kChipEmptyHint)) return kFile;
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  cli.writing = Cli::Writing::Chip;
  cli.face.showBytes(true);
  std::optional<device::Result<programmer::Image>> written;
  try {
    written.emplace(programmer::bWriteEEClick(cli.session, sel, a.file, c.file));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
  if (const int rc = cli.outcome(*written); rc != kOk) return rc;
  if (!a.verify) return chipSummary(cli, written->value());
  return verifyChip(cli, sel, a, c.file);
}

int cmdChipVerify(const Common& c, const ChipArgs& a) {
  const auto m = modelOrComplain(a.model, std::nullopt);
  if (!m) return kUsage;
  const device::Selection sel{m->family, m->model, 0};
  Cli cli(c);
  if (!checkInput(sayTo(cli.face), a.file, programmer::chipTarget(sel), c.file, InputUse::Compare, "; nothing to compare")) return kFile;
  if (const int rc = cli.connect(ConnectAs::Programmer)) return rc;
  return verifyChip(cli, sel, a, c.file);
}

int cmdEmuUpload(const Common& c, const std::string& path) {
  Cli cli(c);
  // A file that cannot fit any emulator fails before the port opens; its length is checked
  // once the device has told how much memory it has.
  const auto fits = [&](std::uint32_t signature, InputUse use) {
    return checkInput(sayTo(cli.face), path, emulator::emulatorTarget(signature), c.file, use, "");
  };
  if (!fits(link::SIGNATURE_2K, InputUse::Compare)) return kFile;
  if (const int rc = cli.connect(ConnectAs::Spy)) return rc;
  if (!fits(cli.session.device().signature, InputUse::Write)) return kFile;
  cli.writing = Cli::Writing::Emulator;
  cli.face.showBytes(true);
  try {
    emulator::uploadPrologue(cli.session);
    return cli.outcome(emulator::bUploadClick(cli.session, path, c.file));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

int cmdEmuDownload(const Common& c, const std::string& path) {
  Cli cli(c);
  if (const int rc = cli.connect(ConnectAs::Spy)) return rc;
  cli.face.showBytes(true);
  try {
    emulator::downloadPrologue(cli.session);
    image::FileOptions options = c.file;
    options.standardOutput = isStdout(path);
    return cli.outcome(emulator::bDownloadClick(cli.session, path, options));
  } catch (const files::FileError& e) {
    return cli.fileError(e);
  }
}

}  // namespace quillet::cli
