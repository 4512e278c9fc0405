// The serial file: the next serial number, kept between runs as one decimal number and a
// newline. Read and changed under a lock (a ".lock" file beside it) and replaced whole, so
// two runs on one machine never hand out the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::cli {

// Numbers handed to one run: first, first + step, ... (count of them).
struct SerialBlock {
  std::uint64_t first = 0;
  std::uint64_t step = 1;
  std::size_t count = 0;
  std::uint64_t at(std::size_t i) const { return first + step * i; }
  std::uint64_t end() const { return first + step * count; }  // the file's number after the run
};

// Under the lock: takes count numbers from the file's next number (start when the file does
// not exist yet) and writes back the number after them. Numbers are taken before any chip is
// written, because chips run at once. Throws files::FileError (also for a file that holds
// no number).
SerialBlock reserveSerials(const std::string& path, std::uint64_t start, std::uint64_t step, std::size_t count);

// Under the lock, after the run: numbers after the last one whose chip verified go back to
// the file (its next number becomes the one after that chip's), when no other run took
// numbers since (the file still holds block.end()). Returns the file's next number. Numbers
// that did not go back are used up: a failed chip's among them is one the log calls skipped.
std::uint64_t settleSerials(const std::string& path, const SerialBlock& block, const std::vector<bool>& verified);

// Whether number i of the block is used up, given the file's next number after settleSerials.
inline bool serialUsedUp(const SerialBlock& block, std::size_t i, std::uint64_t next) { return block.at(i) < next; }

}  // namespace quillet::cli
