// What a run did to each address and in all, kept as counts whose size depends on the model,
// not on the length of the run: a trace of hours costs no more memory than one of a second.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/access.h"

namespace quillet::trace {

struct AddressCounts {
  std::uint32_t reads = 0;   // counts stop at their largest value
  std::uint32_t writes = 0;  // WRITE, and WRAL over every address
  std::uint32_t erases = 0;  // ERASE, and ERAL over every address
  std::uint64_t first = 0;   // sequence numbers of the first and last access; valid when any()
  std::uint64_t last = 0;

  std::uint64_t total() const { return std::uint64_t{reads} + writes + erases; }
  bool any() const { return total() != 0; }
};

class Stats {
 public:
  explicit Stats(Geometry g);

  void add(const Access& a);
  void clear();

  const Geometry& geometry() const { return g_; }
  // Counts of one address of the memory (0 .. geometry().addresses() - 1), whole-memory
  // instructions included.
  AddressCounts at(std::uint32_t address) const;
  // The address a byte of the image belongs to.
  std::uint32_t addressOfByte(std::uint32_t byte) const { return byte / g_.bytesPerAddress(); }

  std::uint64_t words() const { return words_; }
  std::uint64_t count(Instruction i) const { return perInstruction_[static_cast<std::size_t>(i)]; }
  // Accesses that carry a check.
  std::uint64_t flagged(Check c) const;
  std::uint64_t flaggedAny() const { return flaggedAny_; }
  // Addresses read, written or erased at least once.
  std::uint32_t addressesTouched() const;
  // Addresses read at least once, against all the memory's addresses.
  std::uint32_t addressesRead() const;
  double readCoverage() const;
  // The most accessed addresses, most first (ties: lower address first), at most n.
  std::vector<std::uint32_t> hottest(std::size_t n) const;

 private:
  Geometry g_;
  std::vector<AddressCounts> own_;  // per address, without the whole-memory instructions
  AddressCounts all_;               // ERAL and WRAL, which touch every address
  std::array<std::uint64_t, kInstructionCount> perInstruction_{};
  std::array<std::uint64_t, 8> perCheck_{};
  std::uint64_t flaggedAny_ = 0;
  std::uint64_t words_ = 0;
};

// A byte that differs between the image uploaded before a run and the one downloaded after,
// and whether the trace shows an instruction that could have changed it.
struct Change {
  std::uint32_t offset = 0;
  std::uint8_t before = 0;
  std::uint8_t after = 0;
  bool explained = false;  // a WRITE, ERASE, ERAL or WRAL reached its address
};

// An address the trace shows written or erased whose bytes did not change.
struct UnchangedWrite {
  std::uint32_t address = 0;
  std::uint32_t writes = 0;
  std::uint32_t erases = 0;
};

struct ChangeReport {
  std::vector<Change> changes;
  std::vector<UnchangedWrite> unchangedWrites;
  std::uint64_t unexplained() const;
};

// Compares the two images over the model's memory (bytes past either image's end are left out)
// and reads the trace's counts against what changed.
ChangeReport whatChanged(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                         const Stats& stats);

}  // namespace quillet::trace
