// The chip and emulator transfers on one port: the job every port runs (job::runTransfer),
// shown on the terminal as the window's log lines in the command line's words, a progress bar
// for each step and its summary, then the image's checksums (or with --json one document).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>

#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/image_commands.h"
#include "cli/signals.h"
#include "cli/transfer_job.h"

namespace quillet::cli {

namespace {

using Json = nlohmann::json;

// The job's steps on the terminal.
class OnePortFace final : public CliJobFace {
 public:
  OnePortFace(Cli& cli, std::size_t maxDiffs) : cli_(cli), maxDiffs_(maxDiffs) {}

  void connected(const device::Result<device::DeviceInfo>& r, const std::string& port) override {
    // Ctrl+C and the failure are the driver's to tell, after the job ended.
    if (!r && r.error().code == device::ErrorCode::PortNotOpened && !signals().interrupted)
      cli_.face.sayError("Cannot open " + port + ": " + device::openReason(r.error()) + ".");
  }
  void note(const std::string& line) override { cli_.face.say(line); }
  void stepStarts(job::Step step) override {
    // What Ctrl+C leaves behind if it ends this step at once.
    cli_.writing = step == job::Step::Write    ? Cli::Writing::Chip
                   : step == job::Step::Upload ? Cli::Writing::Emulator
                                               : Cli::Writing::Nothing;
    cli_.face.showBytes(true);
  }
  void stepEnds(job::Step step, const image::Comparison* comparison) override {
    // The differences belong under the "Differs:" line, before the step's summary.
    if (comparison)
      for (const auto& line :
           differenceLines(*comparison, maxDiffs_, "file", step == job::Step::Compare ? "emulator" : "chip"))
        cli_.face.say(line);
    cli_.face.sayTransferSummary();
    cli_.face.showBytes(false);
  }

 private:
  Cli& cli_;
  std::size_t maxDiffs_;
};

// The command's last word on a job that went through: the checksums of the image it ended
// with on stderr, or with --json one document on stdout; then rc.
int summary(Cli& cli, const job::JobOutcome& o, job::Transfer op, int rc) {
  const std::span<const std::uint8_t> bytes = o.bytes;
  if (!cli.common.json) {
    cli.face.say(checksumLine(bytes));
    return rc;
  }
  Json doc = checksumJson(bytes);
  if (o.comparison) doc.update(comparisonJson(*o.comparison, "file", op == job::Transfer::EmuCompare ? "emulator" : "chip"));
  if (o.blocksWritten) doc["blocks_written"] = *o.blocksWritten;
  if (o.check) {
    doc["blank"] = o.check->blank();
    doc["not_blank"] = o.check->notBlank;
    doc["first"] = o.check->blank() ? Json(nullptr) : Json(o.check->firstOffset);
  }
  const int out = answer(doc.dump(2) + "\n");
  return out != kOk ? out : rc;
}

}  // namespace

int cmdTransfer(const Common& c, job::Transfer op, const ChipArgs& a) {
  std::optional<job::TransferPlan> planned = planFor(c, op, a);
  if (!planned) return kUsage;
  job::TransferPlan& plan = *planned;
  if (op == job::Transfer::ChipRead || op == job::Transfer::EmuDownload) {
    plan.options.standardOutput = isStdout(a.file);
    if (plan.options.standardOutput && c.json) {
      std::fprintf(stderr, "-o - and --json both write to the standard output; give the image a file name.\n");
      return kUsage;
    }
  }
  Cli cli(c);
  // The image file first, read once: one that does not serve fails before the port opens.
  if (job::takesImage(op)) {
    const auto read = job::readImageOnce(plan);
    if (!read) return cli.failed(read.error());
    if (!read->empty()) cli.face.say(read.value());
  }
  std::string port;
  if (const int rc = cli.choosePort(port)) return rc;
  OnePortFace face(cli, a.maxDiffs);
  const job::JobOutcome o = job::runTransfer(cli.session, port, plan, plan.input.bytes, face);
  cli.face.showBytes(false);
  if (o.ending == job::Ending::Interrupted || signals().interrupted) return cli.interruptedExit();
  if (o.error) return cli.failed(*o.error);
  switch (op) {
    case job::Transfer::EmuUpload:
    case job::Transfer::EmuDownload: return kOk;
    case job::Transfer::ChipWrite:
    case job::Transfer::ChipRead:
    case job::Transfer::ChipVerify:
    case job::Transfer::ChipErase:
    case job::Transfer::ChipBlankCheck:
    case job::Transfer::EmuCompare: break;
  }
  return summary(cli, o, op, o.ending == job::Ending::Differs ? kMismatch : kOk);
}

}  // namespace quillet::cli
