/*
 * Accumulates per-address and whole-run counts from decoded accesses, and compares the images from
 * before and after a run against them. add() puts each access into own_, which holds one
 * AddressCounts per address, or into all_ for ERAL and WRAL, so that add() never walks the whole
 * memory. at() merges own_ and all_ on demand, so hottest, whatChanged and any caller of at() see
 * whole-memory instructions at every address. whatChanged reads these merged counts for each
 * differing byte and each written address.
 */
#include "trace/stats.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace quillet::trace {

namespace {

// Saturating increment: a count at UINT32_MAX stays there instead of wrapping to 0, which any()
// would read as never touched.
void bump(std::uint32_t& n) {
  if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
}

// Adds in 64 bits and clamps to UINT32_MAX, so merging two large counts does not wrap.
std::uint32_t sum(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, std::numeric_limits<std::uint32_t>::max()));
}

// Must run before the count is bumped: any() is still false only on the address's first access,
// which is when first is set.
void stamp(AddressCounts& c, std::uint64_t seq) {
  if (!c.any()) c.first = seq;
  c.last = seq;
}

// Gives the bit position of a one-bit Check: kNotThisModel (4) gives 2. c must be a single bit, as
// every value in kAllChecks is.
std::size_t checkIndex(Check c) {
  std::size_t i = 0;
  while ((1u << i) != static_cast<unsigned>(c)) ++i;
  return i;
}

}  // namespace

// g_ is declared before own_, so it is initialised first and own_ can be sized from it: one entry
// per address, e.g. 64 entries for 128 bytes in 16-bit organisation.
Stats::Stats(Geometry g) : g_(std::move(g)), own_(g_.addresses()) {}

void Stats::clear() {
  // own_ keeps its size and the geometry stays; only the counts are reset.
  std::fill(own_.begin(), own_.end(), AddressCounts{});
  all_ = {};
  perInstruction_ = {};
  perCheck_ = {};
  flaggedAny_ = 0;
  words_ = 0;
}

void Stats::add(const Access& a) {
  ++words_;
  ++perInstruction_[static_cast<std::size_t>(a.instruction)];
  if (a.checks) ++flaggedAny_;
  for (const Check c : kAllChecks)
    if (a.checks & c) ++perCheck_[checkIndex(c)];

  // Whole-memory instructions go only to all_; at() adds them to every address when asked.
  if (a.instruction == Instruction::Eral || a.instruction == Instruction::Wral) {
    stamp(all_, a.seq);
    bump(a.instruction == Instruction::Eral ? all_.erases : all_.writes);
    return;
  }
  if (a.byteCount == 0) return;  // EWEN, EWDS, and what has no place in the memory
  const std::uint32_t address = addressOfByte(a.firstByte);
  // An address past the memory gets no per-address count, though the access was already counted in
  // words and per instruction above.
  if (address >= own_.size()) return;
  AddressCounts& c = own_[address];
  stamp(c, a.seq);
  switch (a.instruction) {
    case Instruction::Read: bump(c.reads); break;
    case Instruction::Write: bump(c.writes); break;
    case Instruction::Erase: bump(c.erases); break;
    default: break;
  }
}

// Reads come only from own_, since ERAL and WRAL do not read. If either side has no accesses, the
// other is returned as it is, because an unset first of 0 would otherwise win the min below.
// Example: own first 5, last 9, and all_ first 7, last 12 give first 5, last 12.
AddressCounts Stats::at(std::uint32_t address) const {
  if (address >= own_.size()) return {};
  const AddressCounts& own = own_[address];
  if (!all_.any()) return own;
  if (!own.any()) return all_;
  AddressCounts c;
  c.reads = own.reads;
  c.writes = sum(own.writes, all_.writes);
  c.erases = sum(own.erases, all_.erases);
  c.first = std::min(own.first, all_.first);
  c.last = std::max(own.last, all_.last);
  return c;
}

std::uint64_t Stats::flagged(Check c) const { return perCheck_[checkIndex(c)]; }

std::uint32_t Stats::addressesTouched() const {
  // Any ERAL or WRAL touches every address, so the count is then the whole memory.
  if (all_.any()) return static_cast<std::uint32_t>(own_.size());
  return static_cast<std::uint32_t>(std::count_if(own_.begin(), own_.end(), [](const AddressCounts& c) { return c.any(); }));
}

std::uint32_t Stats::addressesRead() const {
  return static_cast<std::uint32_t>(std::count_if(own_.begin(), own_.end(), [](const AddressCounts& c) { return c.reads != 0; }));
}

double Stats::readCoverage() const {
  // Gives 0 for a memory with no addresses rather than dividing by zero; otherwise 32 of 64
  // addresses read gives 0.5.
  return own_.empty() ? 0.0 : static_cast<double>(addressesRead()) / static_cast<double>(own_.size());
}

std::vector<std::uint32_t> Stats::hottest(std::size_t n) const {
  std::vector<std::uint32_t> addrs;
  for (std::uint32_t a = 0; a < own_.size(); ++a)
    if (at(a).any()) addrs.push_back(a);
  // Orders by merged total, highest first, with ties going to the lower address; partial_sort
  // orders only the first n of the touched addresses.
  const auto hotter = [this](std::uint32_t x, std::uint32_t y) {
    const auto tx = at(x).total(), ty = at(y).total();
    return tx != ty ? tx > ty : x < y;
  };
  n = std::min(n, addrs.size());
  std::partial_sort(addrs.begin(), addrs.begin() + static_cast<std::ptrdiff_t>(n), addrs.end(), hotter);
  addrs.resize(n);
  return addrs;
}

std::uint64_t ChangeReport::unexplained() const {
  return static_cast<std::uint64_t>(std::count_if(changes.begin(), changes.end(), [](const Change& c) { return !c.explained; }));
}

ChangeReport whatChanged(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                         const Stats& stats) {
  ChangeReport r;
  const Geometry& g = stats.geometry();
  // Bytes past the shorter image, or past the memory, are not compared.
  const std::size_t n = std::min({before.size(), after.size(), std::size_t{g.size}});
  std::vector<bool> changed(g.addresses(), false);
  for (std::size_t i = 0; i < n; ++i) {
    if (before[i] == after[i]) continue;
    const std::uint32_t address = stats.addressOfByte(static_cast<std::uint32_t>(i));
    const AddressCounts c = stats.at(address);
    // A change is explained when at() shows its address with a nonzero sum of writes and erases,
    // with ERAL and WRAL included.
    r.changes.push_back({static_cast<std::uint32_t>(i), before[i], after[i], c.writes + c.erases != 0});
    changed[address] = true;
  }
  // Only addresses whose bytes were all compared can be said to be unchanged.
  const std::uint32_t comparable = static_cast<std::uint32_t>(n / g.bytesPerAddress());
  // In 16-bit organisation with 127 bytes compared, comparable is 63: address 63 covers bytes 126
  // and 127, and byte 127 was not compared.
  for (std::uint32_t a = 0; a < comparable; ++a) {
    const AddressCounts c = stats.at(a);
    // Listed when the trace shows a write or erase at the address but none of its compared bytes
    // differ.
    if ((c.writes || c.erases) && !changed[a]) r.unchangedWrites.push_back({a, c.writes, c.erases});
  }
  return r;
}

}  // namespace quillet::trace
