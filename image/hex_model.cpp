// The hex view's data: cells, rows, differences and searches over one or two images.
#include "image/hex_model.h"

#include <algorithm>
#include <cctype>

#include "image/compare.h"
#include "text/hex_digits.h"

namespace quillet::image {

namespace {

// Upper-case digits, as the view shows cells; the parsers below take either case.
const char* kDigits = "0123456789ABCDEF";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view dropPrefix(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  return s;
}

}  // namespace

// base_ starts as a copy of A, so no byte counts as edited, and done_ equals the default saved_ of
// 0, so A counts as unmodified.
HexModel::HexModel(std::vector<std::uint8_t> bytes) : a_(std::move(bytes)), base_(a_) {}

// All history counters are reset together, because old steps hold offsets and bytes of the
// previous image; compare() then rebuilds the differences against the new A if compare mode is on.
void HexModel::setBytes(std::vector<std::uint8_t> bytes) {
  a_ = std::move(bytes);
  base_ = a_;
  history_.clear();
  done_ = 0;
  saved_ = 0;
  historyBytes_ = 0;
  compare();
}

void HexModel::compareWith(std::vector<std::uint8_t> other) {
  b_ = std::move(other);
  comparing_ = true;
  compare();
}

void HexModel::endCompare() {
  comparing_ = false;
  b_.clear();
  diffs_.clear();
  judged_ = 0;
}

// B is passed as the file and A as the chip, unpadded. Example: A has 4 bytes and B has 6, equal
// in the first 4; compareWithChip lists nothing and judges 6, and the loop adds offsets 4 and 5,
// so diffs_ is {4, 5} and stays sorted.
void HexModel::compare() {
  diffs_.clear();
  if (!comparing_) return;
  // B as a file read against A as what a device holds, as the window's compares judge them.
  const Comparison c = compareWithChip(b_, b_.size(), a_, false);
  for (const Difference& d : c.differences) diffs_.push_back(d.offset);
  // Counted past A's end, but not listed there: every offset of B that A lacks.
  for (std::size_t i = a_.size(); i < b_.size(); ++i) diffs_.push_back(i);
  judged_ = c.judged;
}

std::size_t HexModel::length() const { return comparing_ ? std::max(a_.size(), b_.size()) : a_.size(); }

int HexModel::offsetDigits() const {
  int digits = 4;
  // A digit is added while the last offset has bits above the digits so far, up to 16. Example:
  // 0x12345 bytes give the last offset 0x12344 and 5 digits.
  for (std::size_t last = length() ? length() - 1 : 0; digits < 16 && (last >> (4 * digits)) != 0;) ++digits;
  return digits;
}

std::optional<std::uint8_t> HexModel::byteAt(Side side, std::size_t offset) const {
  const auto& v = bytes(side);
  if (offset >= v.size()) return std::nullopt;
  return v[offset];
}

std::optional<std::uint16_t> HexModel::wordAt(Side side, std::size_t offset) const {
  const auto first = byteAt(side, offset), second = byteAt(side, offset + 1);
  if (!first || !second) return std::nullopt;
  return static_cast<std::uint16_t>(order_ == ByteOrder::HighFirst ? *first << 8 | *second
                                                                     : *second << 8 | *first);
}

std::string HexModel::byteText(Side side, std::size_t offset) const {
  const auto b = byteAt(side, offset);
  if (!b) return "  ";
  return {kDigits[*b >> 4], kDigits[*b & 15]};
}

std::string HexModel::wordText(Side side, std::size_t offset) const {
  const std::string first = byteText(side, offset), second = byteText(side, offset + 1);
  // A word starting past the end is all blanks; a missing second byte shows as ".." on whichever
  // half the byte order gives it.
  if (first == "  ") return "    ";
  const std::string high = order_ == ByteOrder::HighFirst ? first : second;
  const std::string low = order_ == ByteOrder::HighFirst ? second : first;
  return (high == "  " ? ".." : high) + (low == "  " ? ".." : low);
}

char HexModel::charAt(Side side, std::size_t offset) const {
  const auto b = byteAt(side, offset);
  if (!b) return ' ';
  return *b >= 0x20 && *b < 0x7F ? static_cast<char>(*b) : '.';
}

std::string HexModel::rowText(std::size_t row, Side side) const {
  const std::size_t start = row * kRowBytes;
  std::string out;
  const int digits = offsetDigits();
  for (int i = digits - 1; i >= 0; --i) out += kDigits[(start >> (4 * i)) & 15];
  out += ' ';
  // In word view the step is 2, giving 8 cells of 4 digits per row.
  for (std::size_t i = 0; i < kRowBytes; i += words_ ? 2 : 1)
    out += ' ' + (words_ ? wordText(side, start + i) : byteText(side, start + i));
  out += "  ";
  for (std::size_t i = 0; i < kRowBytes; ++i) out += charAt(side, start + i);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool HexModel::differs(std::size_t offset) const {
  // The binary searches here rely on diffs_ being kept sorted by compare() and compareRange().
  return std::binary_search(diffs_.begin(), diffs_.end(), offset);
}

std::optional<std::size_t> HexModel::nextDifference(std::size_t from) const {
  const auto it = std::lower_bound(diffs_.begin(), diffs_.end(), from);
  if (it == diffs_.end()) return std::nullopt;
  return *it;
}

std::optional<std::size_t> HexModel::previousDifference(std::size_t before) const {
  const auto it = std::lower_bound(diffs_.begin(), diffs_.end(), before);
  // lower_bound stops at the first difference at or after before, so the one before it is the last
  // difference strictly below before.
  if (it == diffs_.begin()) return std::nullopt;
  return *std::prev(it);
}

std::optional<std::size_t> HexModel::find(const std::vector<std::uint8_t>& needle, std::size_t from,
                                          Side side) const {
  const auto& hay = bytes(side);
  if (needle.empty() || needle.size() > hay.size()) return std::nullopt;
  // Knuth-Morris-Pratt: linear in image and pattern whatever they hold. A blank image and a
  // pasted run of 0xFF are the common case, where skip-based searches fall back to
  // comparing the whole pattern at every offset.
  const std::size_t m = needle.size();
  std::vector<std::size_t> border(m, 0);  // border[i]: longest proper border of needle[0..i]
  // k is the length of the border being extended, and on a mismatch it falls back to shorter
  // borders. Example: FF FF FF gives borders 0, 1, 2.
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  // The first match lying wholly in [lo, hi).
  const auto search = [&](std::size_t lo, std::size_t hi) -> std::optional<std::size_t> {
    for (std::size_t i = lo, k = 0; i < hi; ++i) {
      while (k > 0 && hay[i] != needle[k]) k = border[k - 1];
      if (hay[i] == needle[k]) ++k;
      if (k == m) return i + 1 - m;
    }
    return std::nullopt;
  };
  from = std::min(from, hay.size());
  if (const auto at = search(from, hay.size())) return at;
  // Wrap round: a match may also start before from and run past it.
  return search(0, std::min(hay.size(), from + m - 1));
}

bool HexModel::overwrite(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
  // offset > a_.size() is tested first, so the subtraction cannot wrap.
  if (bytes.empty() || offset > a_.size() || bytes.size() > a_.size() - offset) return false;
  return record(offset, bytes);
}

bool HexModel::setByte(std::size_t offset, std::uint8_t value, bool amend) {
  if (offset >= a_.size()) return false;
  // Only the newest step, one byte at this offset, and not yet saved, takes the amendment.
  if (amend && done_ > 0 && done_ == history_.size() && saved_ != done_) {
    Step& last = history_.back();
    if (last.offset == offset && last.after.size() == 1) {
      last.after[0] = value;
      a_[offset] = value;
      if (last.before == last.after) {  // typed back to what it was: no step at all
        // The step's before and after bytes leave the count along with it.
        historyBytes_ -= 2;
        history_.pop_back();
        --done_;
      }
      // The differences are rescanned for this byte only.
      compareRange(offset, 1);
      return true;
    }
  }
  return record(offset, {value});
}

bool HexModel::fill(ByteRange range, const std::vector<std::uint8_t>& pattern) {
  if (pattern.empty() || range.length == 0 || range.offset > a_.size() || range.length > a_.size() - range.offset)
    return false;
  std::vector<std::uint8_t> after(range.length);
  // Example: the pattern AA BB over 5 bytes gives AA BB AA BB AA.
  for (std::size_t i = 0; i < after.size(); ++i) after[i] = pattern[i % pattern.size()];
  return record(range.offset, std::move(after));
}

// Callers have checked that the range lies within A. A change that alters nothing returns false
// before any step that could still be redone is discarded.
bool HexModel::record(std::size_t offset, std::vector<std::uint8_t> after) {
  const auto from = a_.begin() + static_cast<std::ptrdiff_t>(offset);
  if (std::equal(after.begin(), after.end(), from)) return false;
  Step step{offset, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(after.size())), std::move(after)};
  // A new step ends the steps that were undone: they can no longer be redone.
  for (std::size_t i = done_; i < history_.size(); ++i) historyBytes_ -= 2 * history_[i].after.size();
  history_.resize(done_);
  // A saved state among the discarded steps can no longer be reached by undo or redo.
  if (saved_ && *saved_ > done_) saved_.reset();
  apply(step, true);
  // Each step is charged for both its before and its after copies.
  historyBytes_ += 2 * step.after.size();
  history_.push_back(std::move(step));
  ++done_;
  // The oldest steps go while the history holds too much; the newest always stays.
  std::size_t drop = 0;
  // drop + 1 < size keeps the newest step even when it alone exceeds kHistoryBytes.
  while (historyBytes_ > kHistoryBytes && drop + 1 < history_.size())
    historyBytes_ -= 2 * history_[drop++].after.size();
  if (drop > 0) {
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    done_ -= drop;
    if (saved_ && *saved_ < drop) saved_.reset();  // the saved state can no longer be reached
    else if (saved_) *saved_ -= drop;
  }
  return true;
}

// Undo and redo both come here: the before or the after bytes are copied over A, and differences
// are refreshed only in that range.
void HexModel::apply(const Step& step, bool forward) {
  const auto& bytes = forward ? step.after : step.before;
  std::copy(bytes.begin(), bytes.end(), a_.begin() + static_cast<std::ptrdiff_t>(step.offset));
  compareRange(step.offset, bytes.size());
}

std::optional<ByteRange> HexModel::undo() {
  if (!canUndo()) return std::nullopt;
  // done_ is lowered first, so the step taken back is the last one in effect.
  const Step& step = history_[--done_];
  apply(step, false);
  return ByteRange{step.offset, step.before.size()};
}

std::optional<ByteRange> HexModel::redo() {
  if (!canRedo()) return std::nullopt;
  // done_ indexes the first undone step and is then raised past it.
  const Step& step = history_[done_++];
  apply(step, true);
  return ByteRange{step.offset, step.after.size()};
}

// The part of diffs_ within [offset, offset + length) is replaced by a fresh scan placed where the
// old entries were, so diffs_ stays sorted. As in compare(), an offset counts where B has a byte
// and A differs there or has none.
void HexModel::compareRange(std::size_t offset, std::size_t length) {
  if (!comparing_) return;
  const auto first = std::lower_bound(diffs_.begin(), diffs_.end(), offset);
  const auto last = std::lower_bound(first, diffs_.end(), offset + length);
  std::vector<std::size_t> now;
  for (std::size_t i = offset; i < offset + length; ++i)
    if (i < b_.size() && (i >= a_.size() || a_[i] != b_[i])) now.push_back(i);
  const auto at = diffs_.erase(first, last);
  diffs_.insert(at, now.begin(), now.end());
}

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of(" \t\r\n,", pos);
    // A token ends at whitespace or a comma, and a 0x prefix is dropped from each token.
    std::string_view token = dropPrefix(text.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Runs of separators give empty tokens, which are skipped.
    if (token.empty()) continue;
    if (token.size() == 1) {  // one digit: a byte of its own
      const int d = hexDigit(token[0]);
      if (d < 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(d));
      continue;
    }
    const auto bytes = parseHexPairs(token);
    if (!bytes) return std::nullopt;
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
  // Text that holds no byte at all gives nothing rather than an empty list.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::size_t> parseOffset(std::string_view text) {
  text = dropPrefix(trim(text));
  // No more than 15 digits are taken, so the value fits in 60 bits.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t v = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::size_t>(d);
  }
  return v;
}

}  // namespace quillet::image
