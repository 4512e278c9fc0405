#include "cli/transfer_job.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/serial_patch.h"
#include "cli/signals.h"
#include "device/image_files.h"
#include "emulator/image_transfer.h"
#include "image/checksum.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_erase.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::cli {

namespace {

using device::Error;
using device::ErrorCode;
using device::Result;

std::string shaOf(std::span<const std::uint8_t> bytes) { return image::sha256Text(image::sha256(bytes)); }

// Whether the image file serves target: an empty one never does (emptyHint ends its
// sentence), one longer than the target for a write only with --truncate, which the note says.
Result<std::string> fitImage(const TransferPlan& plan, const image::Target& target, bool writing,
                             const std::string& emptyHint) {
  const std::string& path = plan.file;
  const image::TargetImage& file = plan.input;
  if (file.length == 0) return Error(ErrorCode::FileEmpty, "The file \"" + path + "\" is empty" + emptyHint + ".");
  if (!writing || !file.longer(target)) return std::string();
  const std::string sizes = "The file \"" + path + "\" has " + std::to_string(file.length) + " bytes; " +
                            target.name + " holds " + std::to_string(target.size) + ".";
  const std::string first = std::to_string(target.size);
  if (!plan.options.truncate)
    return Error(ErrorCode::FileTooLong, sizes + " Give --truncate to write its first " + first + " bytes.");
  return sizes + " Writing its first " + first + " bytes (--truncate).";
}

// The length a verify or compare judges: the whole file, so a longer one never matches, unless
// --truncate meant its first bytes alone.
std::uint64_t judgedLength(const TransferPlan& plan, std::size_t targetSize) {
  return plan.options.truncate ? std::min<std::uint64_t>(plan.input.length, targetSize) : plan.input.length;
}

// A number as the address options take it: 0x.. hex, else decimal.
std::optional<std::uint64_t> parseAddress(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string hexAddress(std::uint64_t a) {
  char t[24];
  std::snprintf(t, sizeof t, "0x%04llX", static_cast<unsigned long long>(a));
  return t;
}

}  // namespace

std::optional<std::vector<image::SkipRange>> skipRanges(const ChipArgs& a, const image::Target& chip) {
  std::vector<std::pair<std::string, image::SkipRange>> typed;  // each range with how it was asked for
  for (const auto& s : a.skip) {
    const auto colon = s.find(':');
    const auto at = colon == std::string::npos ? std::nullopt : parseAddress(std::string_view(s).substr(0, colon));
    const auto length = colon == std::string::npos ? std::nullopt : parseAddress(std::string_view(s).substr(colon + 1));
    if (!at || !length || *length == 0) {
      std::fprintf(stderr, "--skip takes ADDR:LEN (e.g. 0x10:4, LEN above 0), not \"%s\".\n", s.c_str());
      return std::nullopt;
    }
    typed.push_back({"--skip " + s, {*at, *length}});
  }
  if (a.serialFormat && !a.serialAt) {
    std::fprintf(stderr, "--serial-format needs --serial-at ADDRESS.\n");
    return std::nullopt;
  }
  if (a.serialAt) {
    const std::string name = a.serialFormat.value_or("le32");
    const auto format = parseSerialFormat(name);
    if (!format) {
      std::fprintf(stderr, "Unknown --serial-format \"%s\".\n", name.c_str());
      return std::nullopt;
    }
    typed.push_back({"The serial number at " + hexAddress(*a.serialAt), {*a.serialAt, format->size()}});
  }
  std::vector<image::SkipRange> ranges;
  for (const auto& [what, r] : typed) {
    if (r.at >= chip.size || r.length > chip.size - r.at) {
      std::fprintf(stderr, "%s reaches past the end of %s (%zu bytes).\n", what.c_str(), chip.name.c_str(), chip.size);
      return std::nullopt;
    }
    ranges.push_back(r);
  }
  return ranges;
}

const char* transferName(Transfer t) {
  switch (t) {
    case Transfer::ChipWrite: return "write";
    case Transfer::ChipRead: return "read";
    case Transfer::ChipVerify: return "verify";
    case Transfer::ChipErase: return "erase";
    case Transfer::ChipBlankCheck: return "blank-check";
    case Transfer::EmuUpload: return "upload";
    case Transfer::EmuDownload: return "download";
    case Transfer::EmuCompare: return "compare";
  }
  return "";
}

bool onChip(Transfer t) {
  return t != Transfer::EmuUpload && t != Transfer::EmuDownload && t != Transfer::EmuCompare;
}

bool takesImage(Transfer t) {
  return t == Transfer::ChipWrite || t == Transfer::ChipVerify || t == Transfer::EmuUpload || t == Transfer::EmuCompare;
}

std::optional<TransferPlan> planFor(const Common& c, Transfer op, const ChipArgs& a) {
  TransferPlan plan;
  plan.op = op;
  plan.file = a.file;
  plan.options = c.file;
  plan.verify = a.verify;
  plan.onlyChanged = a.onlyChanged;
  plan.fileContents = a.fileContents;
  plan.baud = c.baud;
  if (onChip(op)) {
    const auto m = modelOrComplain(a.model, std::nullopt);
    if (!m) return std::nullopt;
    plan.sel = {m->family, m->model, 0};
  }
  if (op == Transfer::ChipVerify) {
    const auto skip = skipRanges(a, programmer::chipTarget(plan.sel));
    if (!skip) return std::nullopt;
    plan.skip = *skip;
  }
  return plan;
}

image::Target readTarget(const TransferPlan& plan) {
  return onChip(plan.op) ? programmer::chipTarget(plan.sel) : emulator::emulatorTarget(link::SIGNATURE_2K);
}

Result<std::string> readImageOnce(TransferPlan& plan) {
  const image::Target target = readTarget(plan);
  auto file = plan.fileContents ? device::loadImage(plan.file, *plan.fileContents, target, plan.options)
                                : device::loadImage(plan.file, target, plan.options);
  if (!file) return file.error();
  plan.input = std::move(file.value());
  switch (plan.op) {
    case Transfer::ChipWrite: return fitImage(plan, target, true, "; to erase a chip use `quillet-cli chip erase`");
    case Transfer::ChipVerify: return fitImage(plan, target, false, "; nothing to compare");
    // The emulator's own size is known once it answers: the length is checked then.
    case Transfer::EmuUpload: return fitImage(plan, target, false, "");
    default: return std::string();
  }
}

int exitCodeOf(const device::Error& e) {
  if (e.isFileError()) return kFile;
  switch (e.code) {
    case ErrorCode::NoPortNamed:
    case ErrorCode::BadSpeed:
    case ErrorCode::PortNotOpened:
    case ErrorCode::PortGone: return kPort;
    default: return kDevice;
  }
}

std::string shortPortName(const std::string& port) {
  std::string label = link::portLabel(port);
  for (const char* prefix : {"/dev/", "rfc2217://", "tcp://"})
    if (label.starts_with(prefix)) label.erase(0, std::char_traits<char>::length(prefix));
  return label;
}

std::string outputNameFor(const std::string& pattern, const std::string& port, const std::string& deviceSerial) {
  std::string safePort = port;
  std::replace_if(safePort.begin(), safePort.end(), [](char c) { return c == ':' || c == '/' || c == '\\'; }, '-');
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 6, "{port}") == 0) {
      out += safePort;
      i += 6;
    } else if (pattern.compare(i, 8, "{serial}") == 0) {
      out += deviceSerial;
      i += 8;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

JobOutcome runTransfer(device::Session& s, const std::string& port, const TransferPlan& plan,
                       std::span<const std::uint8_t> image, JobFace& face) {
  const auto connected = device::bInfoClick(
      s, onChip(plan.op) ? device::ConnectAs::Programmer : device::ConnectAs::Spy, port, plan.baud);
  face.connected(connected, port);
  JobOutcome o;
  if (interruptRequested()) {
    o.interrupted = true;
    o.code = kInterrupted;
    return o;
  }
  if (!connected) {
    o.error = connected.error();
    o.code = exitCodeOf(connected.error());
    return o;
  }
  const std::string output =
      plan.outputPerPort ? outputNameFor(plan.file, shortPortName(port), std::to_string(connected->serial)) : plan.file;
  return transferSteps(s, connected.value(), output, plan, image, face);
}

JobOutcome transferSteps(device::Session& s, const device::DeviceInfo& device, const std::string& output,
                         const TransferPlan& plan, std::span<const std::uint8_t> image, JobFace& face) {
  JobOutcome o;
  const auto interrupted = [&o] {
    o.interrupted = true;
    o.code = kInterrupted;
    o.error.reset();
    return o;
  };
  // A step that failed; after Ctrl+C its failure comes of the abort, not of the device.
  const auto failed = [&](const Error& e) {
    if (interruptRequested()) return interrupted();
    o.error = e;
    o.code = exitCodeOf(e);
    return o;
  };
  // A step that went well: the next one runs unless Ctrl+C came. A port whose last step went
  // well is done, whenever Ctrl+C comes.
  const auto stepDone = [&](Step step, const image::Comparison* comparison) {
    if (interruptRequested()) return false;
    face.stepEnds(step, comparison);
    return true;
  };
  // A finding that fails the command without being an error.
  const auto differs = [&o](std::string text) {
    o.code = kMismatch;
    o.differs = std::move(text);
    return o;
  };

  o.device = device;
  o.code = kOk;

  switch (plan.op) {
    case Transfer::ChipWrite:
    case Transfer::ChipVerify: {
      const std::size_t size = programmer::chipTarget(plan.sel).size;
      o.sha256 = shaOf(image::writtenImage(image, size));
      if (plan.op == Transfer::ChipWrite) {
        face.stepStarts(Step::Write);
        s.report.logLine({device::Phrase::Writing, plan.file});
        if (plan.onlyChanged) {
          auto written = programmer::writeChangedBlocks(s, plan.sel, image);
          if (!written) return failed(written.error());
          o.bytes = std::move(written.value().chip);
          o.blocksWritten = written->blocksWritten;
        } else {
          auto written = programmer::bWriteEEClick(s, plan.sel, image);
          if (!written) return failed(written.error());
          o.bytes = std::move(written.value());
        }
        const bool goOn = stepDone(Step::Write, nullptr);
        // A chip found to hold the image was just read whole: that read was its verify.
        if (!plan.verify || o.blocksWritten == std::size_t{0}) return o;
        if (!goOn) return interrupted();
      }
      face.stepStarts(Step::Verify);
      s.report.logLine({device::Phrase::Verifying, plan.file});
      // A write's own read-back stays exact: the ranges are for chips written apart.
      const std::span<const image::SkipRange> skip =
          plan.op == Transfer::ChipVerify ? std::span<const image::SkipRange>(plan.skip) : std::span<const image::SkipRange>();
      auto v = programmer::verifyChip(s, plan.sel, image, judgedLength(plan, size), skip);
      if (!v) return failed(v.error());
      stepDone(Step::Verify, &v->comparison);
      o.bytes = std::move(v.value().chip);
      o.comparison = v->comparison;
      if (!v->verified()) return differs(image::comparisonText(v->comparison));
      return o;
    }
    case Transfer::ChipRead:
    case Transfer::EmuDownload: {
      const bool chip = plan.op == Transfer::ChipRead;
      face.stepStarts(chip ? Step::Read : Step::Download);
      const device::Save save = plan.save ? plan.save : device::saveTo(output, plan.options);
      if (!chip) emulator::downloadPrologue(s);
      o.output = output;
      auto read = chip ? programmer::bReadEEClick(s, plan.sel, save) : emulator::bDownloadClick(s, save);
      if (!read) return failed(read.error());
      stepDone(chip ? Step::Read : Step::Download, nullptr);
      o.sha256 = shaOf(read.value());
      o.bytes = std::move(read.value());
      return o;
    }
    case Transfer::ChipErase:
    case Transfer::ChipBlankCheck: {
      const bool erase = plan.op == Transfer::ChipErase;
      face.stepStarts(erase ? Step::Erase : Step::BlankCheck);
      auto c = erase ? programmer::eraseChip(s, plan.sel) : programmer::blankCheckChip(s, plan.sel);
      if (!c) return failed(c.error());
      stepDone(erase ? Step::Erase : Step::BlankCheck, nullptr);
      o.check = c->check;
      o.bytes = std::move(c.value().chip);
      if (!c->blank()) return differs(image::blankCheckText(*o.check));
      return o;
    }
    case Transfer::EmuUpload: {
      // Read for the largest memory before the port opened; this device's size decides now.
      const image::Target target = emulator::emulatorTarget(device.signature);
      const auto fits = fitImage(plan, target, true, "");
      if (!fits) return failed(fits.error());
      if (!fits->empty()) face.note(fits.value());
      o.sha256 = shaOf(image.first(std::min(image.size(), target.size)));
      face.stepStarts(Step::Upload);
      emulator::uploadPrologue(s);
      if (plan.onlyChanged) {
        auto uploaded = emulator::uploadChangedBlocks(s, image);
        if (!uploaded) return failed(uploaded.error());
        o.bytes = std::move(uploaded.value().image);
        o.blocksWritten = uploaded->blocksWritten;
      } else {
        auto uploaded = emulator::bUploadClick(s, image);
        if (!uploaded) return failed(uploaded.error());
        o.bytes = std::move(uploaded.value());
      }
      stepDone(Step::Upload, nullptr);
      o.sha256 = shaOf(o.bytes);
      return o;
    }
    case Transfer::EmuCompare: {
      const std::size_t size = emulator::imageSize(device.signature);
      o.sha256 = shaOf(image.first(std::min(image.size(), size)));
      face.stepStarts(Step::Compare);
      s.report.logLine({device::Phrase::Verifying, plan.file});
      auto c = emulator::compareEmulator(s, image, judgedLength(plan, size));
      if (!c) return failed(c.error());
      stepDone(Step::Compare, &c->comparison);
      o.comparison = c->comparison;
      o.bytes = std::move(c.value().memory);
      if (!c->same()) return differs(image::comparisonText(*o.comparison, "emulator"));
      return o;
    }
  }
  return o;
}

}  // namespace quillet::cli
