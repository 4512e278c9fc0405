/*
 * Runs one port's transfer job: runTransfer connects, picks the output name and hands the
 * connected device to transferSteps, which dispatches on plan.op to one job function per kind of
 * transfer. All job functions share one Steps object, which carries the JobOutcome being filled
 * and the JobFace. Each job calls stepStarts before its step, ends through Steps, and every way of
 * ending (failed, differs, interrupted) is set on that same outcome. For the transfers that take
 * an image, readImageOnce runs first, because fitImage and judgedLength read plan.input.
 */
#include "job/transfer.h"

#include <algorithm>

#include "emulator/image_transfer.h"
#include "image/checksum.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_erase.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::job {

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
  // For a chip write the sentence reads: The file "x.bin" is empty; to erase a chip use
  // `quillet-cli chip erase`.
  if (file.length == 0) return Error(ErrorCode::FileEmpty, "The file \"" + path + "\" is empty" + emptyHint + ".");
  // An empty string means the file fits with nothing to note; with writing false a file longer
  // than the target passes here.
  if (!writing || !file.longer(target)) return std::string();
  const std::string sizes = "The file \"" + path + "\" has " + std::to_string(file.length) + " bytes; " +
                            target.name + " holds " + std::to_string(target.size) + ".";
  const std::string first = std::to_string(target.size);
  // Example: a 1000-byte file for a 512-byte chip fails with FileTooLong asking for --truncate to
  // write its first 512 bytes; with --truncate the same sizes sentence comes back as a note
  // instead.
  if (!plan.options.truncate)
    return Error(ErrorCode::FileTooLong, sizes + " Give --truncate to write its first " + first + " bytes.");
  return sizes + " Writing its first " + first + " bytes (--truncate).";
}

// The length a verify or compare judges: the whole file, so a longer one never matches, unless
// --truncate meant its first bytes alone.
std::uint64_t judgedLength(const TransferPlan& plan, std::size_t targetSize) {
  // Example: with --truncate, a 1000-byte file and a 512-byte target judge 512 bytes; without it
  // the verify judges all 1000.
  return plan.options.truncate ? std::min<std::uint64_t>(plan.input.length, targetSize) : plan.input.length;
}

// One job's outcome as its steps go, and how each way of ending leaves it.
class Steps {
 public:
  // Keeps a reference to the face, so a Steps must not outlive it.
  explicit Steps(JobFace& f) : face(f) {}

  // Clears any error set earlier so an interrupted outcome carries none; bytes and other fields
  // already filled stay.
  JobOutcome interrupted() {
    o.ending = Ending::Interrupted;
    o.error.reset();
    return o;
  }
  // A step that failed; after Ctrl+C its failure comes of the abort, not of the device.
  JobOutcome failed(const Error& e) {
    if (face.interruptRequested()) return interrupted();
    o.ending = Ending::Failed;
    o.error = e;
    return o;
  }
  // A step that went well: the next one runs unless Ctrl+C came. A port whose last step went
  // well is done, whenever Ctrl+C comes.
  bool stepDone(Step step, const image::Comparison* comparison) {
    // On Ctrl+C the face hears no stepEnds, yet the step's results still go into the outcome: only
    // writeSteps acts on false; every other caller ignores it.
    if (face.interruptRequested()) return false;
    face.stepEnds(step, comparison);
    return true;
  }
  // A finding that fails the job without being an error.
  JobOutcome differs(std::string text) {
    o.ending = Ending::Differs;
    o.differs = std::move(text);
    return o;
  }

  JobFace& face;
  // The outcome every job function fills and returns by copy.
  JobOutcome o;
};

JobOutcome verifyStep(device::Session& s, const device::Selection& sel, std::span<const std::uint8_t> image,
                      std::uint64_t judged, std::span<const image::SkipRange> skip, const device::LogLine& verifying,
                      Steps& st) {
  st.face.stepStarts(Step::Verify);
  s.report.logLine(verifying);
  auto v = programmer::verifyChip(s, sel, image, judged, skip);
  if (!v) return st.failed(v.error());
  st.stepDone(Step::Verify, &v->comparison);
  // The bytes read back and the comparison are kept even when they differ, so a Differs outcome
  // still carries them.
  st.o.bytes = std::move(v.value().chip);
  st.o.comparison = v->comparison;
  if (!v->verified()) return st.differs(image::comparisonText(v->comparison));
  return st.o;
}

JobOutcome writeSteps(device::Session& s, const ChipWrite& w, std::span<const std::uint8_t> image, Steps& st) {
  st.face.stepStarts(Step::Write);
  s.report.logLine(w.writing);
  // Only the changed-block write sets blocksWritten; the full write leaves it unset, which the
  // verify test below depends on.
  if (w.onlyChanged) {
    auto written = programmer::writeChangedBlocks(s, w.sel, image);
    if (!written) return st.failed(written.error());
    st.o.bytes = std::move(written.value().chip);
    st.o.blocksWritten = written->blocksWritten;
  } else {
    auto written = programmer::bWriteEEClick(s, w.sel, image);
    if (!written) return st.failed(written.error());
    st.o.bytes = std::move(written.value());
  }
  const bool goOn = st.stepDone(Step::Write, nullptr);
  // A chip found to hold the image was just read whole: that read was its verify.
  if (!w.verify || st.o.blocksWritten == std::size_t{0}) return st.o;
  // Ctrl+C is acted on only when a verify would follow; a write with no verify ends Done with its
  // bytes.
  if (!goOn) return st.interrupted();
  // A write's own read-back stays exact: skipped ranges are for chips written apart.
  return verifyStep(s, w.sel, image, w.judged, {}, w.verifying, st);
}

JobOutcome chipWriteJob(device::Session& s, const TransferPlan& plan, std::span<const std::uint8_t> image, Steps& st) {
  const std::size_t size = programmer::chipTarget(plan.sel).size;
  // Set before any step runs, so a failed or interrupted outcome still carries the checksum of
  // what was to be written.
  st.o.sha256 = shaOf(image::writtenImage(image, size));
  const ChipWrite w{plan.sel, plan.onlyChanged, plan.verify, judgedLength(plan, size),
                    {device::Phrase::Writing, plan.file}, {device::Phrase::Verifying, plan.file}};
  return writeSteps(s, w, image, st);
}

JobOutcome chipVerifyJob(device::Session& s, const TransferPlan& plan, std::span<const std::uint8_t> image, Steps& st) {
  const std::size_t size = programmer::chipTarget(plan.sel).size;
  st.o.sha256 = shaOf(image::writtenImage(image, size));
  // Unlike a write's own read-back, a verify on its own passes plan.skip.
  return verifyStep(s, plan.sel, image, judgedLength(plan, size), plan.skip, {device::Phrase::Verifying, plan.file}, st);
}

// A chip read or an emulator download, into the output file or plan.save.
JobOutcome readJob(device::Session& s, const TransferPlan& plan, const std::string& output, Steps& st) {
  const bool chip = plan.op == Transfer::ChipRead;
  const Step step = chip ? Step::Read : Step::Download;
  st.face.stepStarts(step);
  // output comes from runTransfer, already expanded per port; a set plan.save is used in its
  // place.
  const device::Save save = plan.save ? plan.save : device::saveTo(output, plan.options);
  if (!chip) emulator::downloadPrologue(s);
  // Recorded before the read, so a failed read's outcome still names the file.
  st.o.output = output;
  auto read = chip ? programmer::bReadEEClick(s, plan.sel, save) : emulator::bDownloadClick(s, save);
  if (!read) return st.failed(read.error());
  st.stepDone(step, nullptr);
  // Here the checksum is of what the device gave, set only once the read succeeded.
  st.o.sha256 = shaOf(read.value());
  st.o.bytes = std::move(read.value());
  return st.o;
}

// An erase (which reads the chip back) or a blank check.
JobOutcome blankJob(device::Session& s, const TransferPlan& plan, Steps& st) {
  const bool erase = plan.op == Transfer::ChipErase;
  const Step step = erase ? Step::Erase : Step::BlankCheck;
  st.face.stepStarts(step);
  // Both give a check and the chip's bytes; a chip that is not blank after either ends Differs,
  // with both kept.
  auto c = erase ? programmer::eraseChip(s, plan.sel) : programmer::blankCheckChip(s, plan.sel);
  if (!c) return st.failed(c.error());
  st.stepDone(step, nullptr);
  st.o.check = c->check;
  st.o.bytes = std::move(c.value().chip);
  if (!c->blank()) return st.differs(image::blankCheckText(*st.o.check));
  return st.o;
}

JobOutcome uploadJob(device::Session& s, const device::DeviceInfo& device, const TransferPlan& plan,
                     std::span<const std::uint8_t> image, Steps& st) {
  // Read for the largest memory before the port opened; this device's size decides now.
  const image::Target target = emulator::emulatorTarget(device.signature);
  const auto fits = fitImage(plan, target, true, "");
  if (!fits) return st.failed(fits.error());
  if (!fits->empty()) st.face.note(fits.value());
  // A first checksum over the bytes that fit, e.g. the first 2048 of a 4096-byte image for a
  // 2048-byte target; after the upload it is replaced by the checksum of the bytes the upload
  // returned.
  st.o.sha256 = shaOf(image.first(std::min(image.size(), target.size)));
  st.face.stepStarts(Step::Upload);
  // The prologue goes before either way of uploading.
  emulator::uploadPrologue(s);
  if (plan.onlyChanged) {
    auto uploaded = emulator::uploadChangedBlocks(s, image);
    if (!uploaded) return st.failed(uploaded.error());
    st.o.bytes = std::move(uploaded.value().image);
    st.o.blocksWritten = uploaded->blocksWritten;
  } else {
    auto uploaded = emulator::bUploadClick(s, image);
    if (!uploaded) return st.failed(uploaded.error());
    st.o.bytes = std::move(uploaded.value());
  }
  st.stepDone(Step::Upload, nullptr);
  st.o.sha256 = shaOf(st.o.bytes);
  return st.o;
}

JobOutcome compareJob(device::Session& s, const device::DeviceInfo& device, const TransferPlan& plan,
                      std::span<const std::uint8_t> image, Steps& st) {
  // The size comes from the signature the connect returned, so the checksum covers only what this
  // emulator holds.
  const std::size_t size = emulator::imageSize(device.signature);
  st.o.sha256 = shaOf(image.first(std::min(image.size(), size)));
  st.face.stepStarts(Step::Compare);
  // The compare logs the same Verifying phrase a chip verify does.
  s.report.logLine({device::Phrase::Verifying, plan.file});
  auto c = emulator::compareEmulator(s, image, judgedLength(plan, size));
  if (!c) return st.failed(c.error());
  st.stepDone(Step::Compare, &c->comparison);
  st.o.comparison = c->comparison;
  st.o.bytes = std::move(c.value().memory);
  if (!c->same()) return st.differs(image::comparisonText(*st.o.comparison, "emulator"));
  return st.o;
}

}  // namespace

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
  // Reached only for a value outside the listed enumerators.
  return "";
}

// Every transfer but the three Emu ones is a chip transfer; this decides the connect mode and
// readTarget.
bool onChip(Transfer t) {
  return t != Transfer::EmuUpload && t != Transfer::EmuDownload && t != Transfer::EmuCompare;
}

bool takesImage(Transfer t) {
  return t == Transfer::ChipWrite || t == Transfer::ChipVerify || t == Transfer::EmuUpload || t == Transfer::EmuCompare;
}

std::string shortPortName(const std::string& port) {
  std::string label = link::portLabel(port);
  for (const char* prefix : {"/dev/", "rfc2217://", "tcp://"})
    if (label.starts_with(prefix)) label.erase(0, std::char_traits<char>::length(prefix));
  return label;
}

std::string outputNameFor(const std::string& pattern, const std::string& port, const std::string& deviceSerial) {
  std::string safePort = port;
  // ':' '/' and '\\' become '-' so the port can sit in a file name: "host:2000" gives "host-2000".
  std::replace_if(safePort.begin(), safePort.end(), [](char c) { return c == ':' || c == '/' || c == '\\'; }, '-');
  std::string out;
  // Text matching neither placeholder is copied a character at a time, so an unclosed "{port"
  // stays as it is. Example: "dump-{port}-{serial}.bin" with ttyUSB0 and 42 gives
  // "dump-ttyUSB0-42.bin".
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

image::Target readTarget(const TransferPlan& plan) {
  // Emulator transfers read the file against link::SIGNATURE_2K's target, before any device has
  // told its own size.
  return onChip(plan.op) ? programmer::chipTarget(plan.sel) : emulator::emulatorTarget(link::SIGNATURE_2K);
}

Result<std::string> readImageOnce(TransferPlan& plan) {
  const image::Target target = readTarget(plan);
  // When fileContents is set, those bytes are loaded in place of reading plan.file again.
  auto file = plan.fileContents ? device::loadImage(plan.file, *plan.fileContents, target, plan.options)
                                : device::loadImage(plan.file, target, plan.options);
  if (!file) return file.error();
  // Stored before fitImage, which reads the file through plan.input.
  plan.input = std::move(file.value());
  switch (plan.op) {
    case Transfer::ChipWrite: return fitImage(plan, target, true, "; to erase a chip use `quillet-cli chip erase`");
    case Transfer::ChipVerify: return fitImage(plan, target, false, "; nothing to compare");
    // The emulator's own size is known once it answers: the length is checked then.
    case Transfer::EmuUpload: return fitImage(plan, target, false, "");
    // Read, download, erase, blank check and compare get no size check or note here.
    default: return std::string();
  }
}

JobOutcome runTransfer(device::Session& s, const std::string& port, const TransferPlan& plan,
                       std::span<const std::uint8_t> image, JobFace& face) {
  // Chip transfers connect as Programmer, emulator ones as Spy.
  const auto connected = device::bInfoClick(
      s, onChip(plan.op) ? device::ConnectAs::Programmer : device::ConnectAs::Spy, port, plan.baud);
  // The face hears the connect's result, failure included, before the interrupt check.
  face.connected(connected, port);
  JobOutcome o;
  // A Ctrl+C during the connect ends Interrupted even when the connect also failed.
  if (face.interruptRequested()) {
    o.ending = Ending::Interrupted;
    return o;
  }
  if (!connected) {
    o.ending = Ending::Failed;
    o.error = connected.error();
    return o;
  }
  const std::string output =
      plan.outputPerPort ? outputNameFor(plan.file, shortPortName(port), std::to_string(connected->serial)) : plan.file;
  return transferSteps(s, connected.value(), output, plan, image, face);
}

JobOutcome transferSteps(device::Session& s, const device::DeviceInfo& device, const std::string& output,
                         const TransferPlan& plan, std::span<const std::uint8_t> image, JobFace& face) {
  // A fresh outcome for each call, with the device recorded first so every ending reports it.
  Steps st(face);
  st.o.device = device;
  switch (plan.op) {
    case Transfer::ChipWrite: return chipWriteJob(s, plan, image, st);
    case Transfer::ChipVerify: return chipVerifyJob(s, plan, image, st);
    case Transfer::ChipRead:
    case Transfer::EmuDownload: return readJob(s, plan, output, st);
    case Transfer::ChipErase:
    case Transfer::ChipBlankCheck: return blankJob(s, plan, st);
    case Transfer::EmuUpload: return uploadJob(s, device, plan, image, st);
    case Transfer::EmuCompare: return compareJob(s, device, plan, image, st);
  }
  // Reached only for an op outside the listed enumerators: a Done outcome holding just the device.
  return st.o;
}

// The same write and verify steps with no connect: the outcome holds no device and no sha256.
JobOutcome writeChip(device::Session& s, const ChipWrite& w, std::span<const std::uint8_t> image, JobFace& face) {
  Steps st(face);
  return writeSteps(s, w, image, st);
}

}  // namespace quillet::job
