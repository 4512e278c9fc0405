/*
 * Turns the command line's chip arguments into a transfer plan, and turns the way a job or an
 * error ended into an exit code. planFor copies the shared options and the chip arguments into a
 * job::TransferPlan. It resolves the model only for operations on the chip, and only for a chip
 * verify does it ask skipRanges for the ranges to leave out, measured against the chip that the
 * selection names. skipRanges prints the first bad range on stderr before it returns nothing, so a
 * nullopt from it or from planFor means the message is already out. The two exitCodeOf overloads
 * go from a job's ending down to its error's kind.
 */
#include "cli/transfer_job.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/serial_patch.h"
#include "cli/signals.h"
#include "job/errors.h"
#include "programmer/chip_transfer.h"

namespace quillet::cli {

namespace {

// A number as the address options take it: 0x.. hex, else decimal.
std::optional<std::uint64_t> parseAddress(std::string_view text) {
  // Only a 0x or 0X prefix switches to hex, so "010" is decimal ten; a prefix alone leaves the
  // text empty, and that is refused below.
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must parse: "0x10" gives 16, "12k" stops at 'k' and fails, and a number too big
  // for 64 bits fails with result_out_of_range.
  if (text.empty() || err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string hexAddress(std::uint64_t a) {
  char t[24];
  // %04llX pads to at least four hex digits, so 16 shows as 0x0010 and 0x12345 keeps all five; 24
  // chars hold 0x, sixteen digits and the terminator.
  std::snprintf(t, sizeof t, "0x%04llX", static_cast<unsigned long long>(a));
  return t;
}

}  // namespace

std::optional<std::vector<image::SkipRange>> skipRanges(const ChipArgs& a, const image::Target& chip) {
  std::vector<std::pair<std::string, image::SkipRange>> typed;  // each range with how it was asked for
  for (const auto& s : a.skip) {
    const auto colon = s.find(':');
    // Both halves parse only when there is a colon. The text splits at the first colon, so
    // "0x10:4" gives 0x10 and 4, while "0x10:" fails because an empty length does not parse.
    const auto at = colon == std::string::npos ? std::nullopt : parseAddress(std::string_view(s).substr(0, colon));
    const auto length = colon == std::string::npos ? std::nullopt : parseAddress(std::string_view(s).substr(colon + 1));
    // A zero length is refused along with text that does not parse.
    if (!at || !length || *length == 0) {
      std::fprintf(stderr, "--skip takes ADDR:LEN (e.g. 0x10:4, LEN above 0), not \"%s\".\n", s.c_str());
      return std::nullopt;
    }
    typed.push_back({"--skip " + s, {*at, *length}});
  }
  // This is checked before --serial-at is used, so a format given without an address fails even
  // when every --skip was good.
  if (a.serialFormat && !a.serialAt) {
    std::fprintf(stderr, "--serial-format needs --serial-at ADDRESS.\n");
    return std::nullopt;
  }
  if (a.serialAt) {
    // Without --serial-format the serial number is read as le32, and its range is as long as that
    // format's size().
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
    // The length is compared with the room left rather than adding at + length, which could wrap
    // for huge values. On a 128-byte chip, 0x7C:4 fits exactly and 0x7D:4 is refused.
    if (r.at >= chip.size || r.length > chip.size - r.at) {
      std::fprintf(stderr, "%s reaches past the end of %s (%zu bytes).\n", what.c_str(), chip.name.c_str(), chip.size);
      return std::nullopt;
    }
    ranges.push_back(r);
  }
  return ranges;
}

std::optional<job::TransferPlan> planFor(const Common& c, job::Transfer op, const ChipArgs& a) {
  job::TransferPlan plan;
  plan.op = op;
  plan.file = a.file;
  plan.options = c.file;
  plan.verify = a.verify;
  plan.onlyChanged = a.onlyChanged;
  plan.fileContents = a.fileContents;
  plan.baud = c.baud;
  // Only an operation on the chip needs a model. A nullopt from modelOrComplain ends the planning,
  // and otherwise sel keeps its default.
  if (job::onChip(op)) {
    const auto m = modelOrComplain(a.model, std::nullopt);
    if (!m) return std::nullopt;
    plan.sel = {m->family, m->model, 0};
  }
  // Skip ranges are measured against the chip that plan.sel names, so this step must come after
  // the model lookup above.
  if (op == job::Transfer::ChipVerify) {
    const auto skip = skipRanges(a, programmer::chipTarget(plan.sel));
    if (!skip) return std::nullopt;
    plan.skip = *skip;
  }
  return plan;
}

bool CliJobFace::interruptRequested() const { return cli::interruptRequested(); }

// A kind the switch does not list falls through to kDevice.
int exitCodeOf(const device::Error& e) {
  switch (job::errorKind(e)) {
    case job::ErrorKind::File: return kFile;
    case job::ErrorKind::Port: return kPort;
    case job::ErrorKind::Device: return kDevice;
  }
  return kDevice;
}

int exitCodeOf(const job::JobOutcome& o) {
  switch (o.ending) {
    case job::Ending::Done: return kOk;
    case job::Ending::Differs: return kMismatch;
    // A failed job that carries no error value still ends with kDevice.
    case job::Ending::Failed: return o.error ? exitCodeOf(*o.error) : kDevice;
    case job::Ending::Interrupted: return kInterrupted;
  }
  return kDevice;
}

}  // namespace quillet::cli
