// The serial file: the next serial number, kept between runs as one decimal number and a
// newline. Read and changed under a lock (a ".lock" file beside it) and replaced whole, so
// two runs on one machine never hand out the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device/error.h"

namespace quillet::cli {

// Numbers handed to one run: first, first + step, ... (count of them).
struct SerialBlock {
  std::uint64_t first = 0;
  std::uint64_t step = 1;
  std::size_t count = 0;
  std::uint64_t at(std::size_t i) const { return first + step * i; }
  std::uint64_t end() const { return first + step * count; }  // the file's number after the run
  // Whether end() would pass the largest number a uint64 holds (and so come round to 0).
  bool wraps() const {
    if (count == 0) return false;
    const std::uint64_t room = UINT64_MAX - first;
    return step > room / count;
  }
};

// The number in a serial file's text: decimal digits, then nothing but line ends and blanks;
// nothing for any other text.
std::optional<std::uint64_t> parseSerialText(std::string_view text);

// The serial file's errors are those of a file the run changes (file_write_failed and its
// kin), its reading included.

// The number the file holds; nothing when it does not exist. A file that holds no number is an
// error.
device::Result<std::optional<std::uint64_t>> serialFileNumber(const std::string& path);

// A first number asked for while the file already holds one: which one wins is the user's to
// say, not ours to guess.
struct SerialStartConflict {
  std::uint64_t held;
};
using SerialReservation = std::variant<SerialBlock, SerialStartConflict>;

// Under the lock: takes count numbers from the file's next number (start, or 0, when the file
// does not exist yet) and writes back the number after them. Numbers are taken before any chip
// is written, because chips run at once; numbers that would pass the largest uint64 are an
// error, never a wrap to 0. A SerialStartConflict when start is given and the file holds a
// number (it then stays as it was).
device::Result<SerialReservation> reserveSerials(const std::string& path, std::optional<std::uint64_t> start,
                                                 std::uint64_t step, std::size_t count);

// Under the lock, after the run: numbers after the last one whose chip verified go back to
// the file (its next number becomes the one after that chip's), when no other run took
// numbers since (the file still holds block.end()). Returns the file's next number. Numbers
// that did not go back are used up: a failed chip's among them is one the log calls skipped.
device::Result<std::uint64_t> settleSerials(const std::string& path, const SerialBlock& block,
                                            const std::vector<bool>& verified);

// Whether number i of the block is used up, given the file's next number after settleSerials.
inline bool serialUsedUp(const SerialBlock& block, std::size_t i, std::uint64_t next) { return block.at(i) < next; }

}  // namespace quillet::cli
