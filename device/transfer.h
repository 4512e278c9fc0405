// What the block transfers share, written once: the 128-byte block writes of the chip write
// and the upload, and the last step of every check that reads and then judges what it read
// (verify, the emulator's compare, erase, blank check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/error.h"
#include "device/session.h"

namespace quillet::device {

inline constexpr std::size_t kBlockBytes = 128;

// How one kind of block write is framed and how its refusals are named.
struct BlockWrite {
  std::uint8_t command = 0;
  // The payload's header for the block at this address; the 128 data bytes follow it.
  std::vector<std::uint8_t> (*header)(std::size_t address) = nullptr;
  ErrorCode noReply{}, wrongLength{}, refused{};
};

// Sends image in 128-byte blocks (0xFF past its end up to a whole block), each answered by a
// status reply, the gauge counting up by a block; the first block the device does not accept
// ends it with that block's error. Nothing logged.
Result<Done> writeBlocks(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how);
// The same for the blocks at these addresses alone, in their order, the gauge counting a block
// for each one sent.
Result<Done> writeBlocks(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how,
                         std::span<const std::size_t> addresses);

// The addresses of the 128-byte blocks of image (0xFF past its end up to a whole block, as
// writeBlocks sends them) that differ from what the target holds: a write of these alone
// leaves the target as a write of the whole image would. A block current does not reach
// differs.
std::vector<std::size_t> changedBlocks(std::span<const std::uint8_t> image, std::span<const std::uint8_t> current);

// What a check found, and how the log says it: good shows the text as it stands, otherwise it
// is a Mismatch line.
template <class T>
struct Verdict {
  T result;
  bool good = false;
  std::string text;
};

// The last step of a check: a read that failed ends as that read's own failure does;
// otherwise judge(bytes) gives the verdict, which is logged, the gauge filled when asked, and
// an empty line ends the block.
template <class Judge>
auto judgeRead(Session& s, Result<std::vector<std::uint8_t>> read, Judge&& judge, bool fillGauge)
    -> Result<decltype(judge(std::move(read.value())).result)> {
  if (!read) return s.failOperation(read.error());
  auto verdict = judge(std::move(read.value()));
  s.report.logLine(verdict.good ? LogLine(verdict.text) : LogLine(Phrase::Mismatch, verdict.text));
  if (fillGauge) s.setProgress(s.maxValue());
  s.report.logLine("");
  return std::move(verdict.result);
}

}  // namespace quillet::device
