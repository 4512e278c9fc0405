// The hex view's compare and find on any two images: the differences are exactly the offsets
// of the second image where the first differs or has no byte, stepping through them agrees, and find
// returns what a plain search with the same wrap rule finds. Runs of one value are made easy
// to reach, as blank chips are common.
#include <algorithm>

#include "image/hex_model.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;
using image::HexModel;

namespace {

constexpr std::size_t kLargest = 131072;  // the largest chip

// A part of the input as an image: either its bytes, or runs of [count][value] pairs.
std::vector<std::uint8_t> imageFrom(fuzz::Choices& choose) {
  const bool runs = choose.pick(2);
  const auto [p, n] = choose.part();
  if (!runs) return {p, p + n};
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < n && out.size() < kLargest; i += 2) out.insert(out.end(), std::size_t{p[i]} * 16 + 1, p[i + 1]);
  if (out.size() > kLargest) out.resize(kLargest);
  return out;
}

// Every match of needle wholly inside [lo, hi), by the Z-algorithm: another linear search, so
// that large blank images stay quick to check.
std::optional<std::size_t> plainSearch(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle,
                                       std::size_t lo, std::size_t hi) {
  if (hi < lo || hi - lo < needle.size()) return std::nullopt;
  std::vector<int> s(needle.begin(), needle.end());
  s.push_back(-1);
  s.insert(s.end(), hay.begin() + static_cast<std::ptrdiff_t>(lo), hay.begin() + static_cast<std::ptrdiff_t>(hi));
  const std::size_t m = needle.size();
  std::vector<std::size_t> z(s.size(), 0);
  for (std::size_t i = 1, l = 0, r = 0; i < s.size(); ++i) {
    if (i < r) z[i] = std::min(r - i, z[i - l]);
    while (i + z[i] < s.size() && s[z[i]] == s[i + z[i]]) ++z[i];
    if (i + z[i] > r) l = i, r = i + z[i];
    if (i > m && z[i] >= m) return lo + (i - m - 1);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const std::vector<std::uint8_t> a = imageFrom(choose);
  const std::vector<std::uint8_t> b = imageFrom(choose);
  const std::vector<std::uint8_t> needle = imageFrom(choose);
  const std::size_t from = static_cast<std::size_t>(choose.pick(256)) << 4 | static_cast<std::size_t>(choose.pick(16));

  HexModel m(a);
  m.compareWith(b);
  // B is judged as a file against what a device holds (A): over B's length, every byte of B
  // that A lacks differing; A's bytes past B's end are not judged.
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (i >= a.size() || a[i] != b[i]) expected.push_back(i);
  if (m.differences() != expected) fuzz::broken("the differences are not where the images differ");
  if (m.judged() != b.size()) fuzz::broken("the compare's judged range");
  if (m.length() != std::max(a.size(), b.size())) fuzz::broken("the compare's length");
  const auto next = m.nextDifference(from);
  const auto it = std::lower_bound(expected.begin(), expected.end(), from);
  if (next != (it == expected.end() ? std::nullopt : std::optional<std::size_t>(*it))) fuzz::broken("next difference");
  const auto prev = m.previousDifference(from);
  if (prev != (it == expected.begin() ? std::nullopt : std::optional<std::size_t>(*std::prev(it)))) fuzz::broken("previous difference");
  if (m.differs(from) != std::binary_search(expected.begin(), expected.end(), from)) fuzz::broken("differs()");
  if (m.rowCount() > 0) (void)m.rowText(m.rowOf(from) % m.rowCount(), image::Side::B);

  for (const image::Side side : {image::Side::A, image::Side::B}) {
    const auto& hay = side == image::Side::A ? a : b;
    std::optional<std::size_t> want;
    if (!needle.empty() && needle.size() <= hay.size()) {
      const std::size_t start = std::min(from, hay.size());
      want = plainSearch(hay, needle, start, hay.size());
      if (!want) want = plainSearch(hay, needle, 0, std::min(hay.size(), start + needle.size() - 1));
    }
    if (m.find(needle, from, side) != want) fuzz::broken("find differs from a plain search");
  }
  m.endCompare();
  if (m.differenceCount() != 0 || m.length() != a.size()) fuzz::broken("the compare did not end");
  return 0;
}
