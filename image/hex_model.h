// What a hex view shows of one image, or of two being compared: rows of an offset, 16 bytes
// and their printable characters; 16-bit words in either byte order; the differing offsets;
// go to an offset; find bytes or text; edits of the image shown, with their history. No
// drawing here: the window draws from this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::image {

// Which byte of a 16-bit word comes first in the image.
enum class ByteOrder { HighFirst, LowFirst };
// The image shown (A) and, in compare mode, the one it is compared with (B).
enum class Side { A, B };

// A run of bytes: what an edit changed.
struct ByteRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

class HexModel {
 public:
  static constexpr std::size_t kRowBytes = 16;

  HexModel() = default;
  explicit HexModel(std::vector<std::uint8_t> bytes);

  // A new image A; its edit history starts afresh and it counts as unmodified.
  void setBytes(std::vector<std::uint8_t> bytes);
  // Compare mode: B beside A, judged as the window judges a file (B) against what a device
  // holds (A), with compareWithChip: every offset of B, where A differs or has no byte. A's
  // bytes past B's end are not judged; the two lengths tell that difference.
  void compareWith(std::vector<std::uint8_t> other);
  void endCompare();
  bool comparing() const { return comparing_; }
  const std::vector<std::uint8_t>& bytes(Side side = Side::A) const { return side == Side::A ? a_ : b_; }

  bool wordView() const { return words_; }
  void setWordView(bool on) { words_ = on; }
  ByteOrder byteOrder() const { return order_; }
  void setByteOrder(ByteOrder order) { order_ = order; }

  // The longer of the images shown.
  std::size_t length() const;
  std::size_t rowCount() const { return (length() + kRowBytes - 1) / kRowBytes; }
  static std::size_t rowOf(std::size_t offset) { return offset / kRowBytes; }
  // Hex digits of the offset column: enough for the last offset, at least 4.
  int offsetDigits() const;

  std::optional<std::uint8_t> byteAt(Side side, std::size_t offset) const;
  // The word that starts at an even offset, in the chosen byte order.
  std::optional<std::uint16_t> wordAt(Side side, std::size_t offset) const;
  // Texts of one cell: "4F", a word "12AB" (".." for a missing half), blanks past the end.
  std::string byteText(Side side, std::size_t offset) const;
  std::string wordText(Side side, std::size_t offset) const;
  // The byte as a character: itself when printable ASCII, '.' otherwise, ' ' past the end.
  char charAt(Side side, std::size_t offset) const;
  // One row as text: "0010  48 65 6C ...  He.", or words "0010  4865 6C6C ...  He.".
  std::string rowText(std::size_t row, Side side = Side::A) const;

  bool differs(std::size_t offset) const;
  const std::vector<std::size_t>& differences() const { return diffs_; }
  std::size_t differenceCount() const { return diffs_.size(); }
  // The offsets judged: 0 up to here (exclusive), B's length while comparing.
  std::uint64_t judged() const { return judged_; }
  // The first difference at or after from; the last one before before.
  std::optional<std::size_t> nextDifference(std::size_t from) const;
  std::optional<std::size_t> previousDifference(std::size_t before) const;

  // Where needle next occurs in a side, searching from `from` to the end, then from the start.
  std::optional<std::size_t> find(const std::vector<std::uint8_t>& needle, std::size_t from,
                                  Side side = Side::A) const;

  // ---- editing: image A only, within its length (an image keeps its size) ----
  // Each change that alters a byte is one step of the history; a change that leaves every
  // byte as it was is none. They return false, changing nothing, for a range that does not
  // lie wholly within A. In compare mode the differences follow every change.
  bool overwrite(std::size_t offset, const std::vector<std::uint8_t>& bytes);
  // One byte typed. amend: the second hex digit of a byte folds into the step its first digit
  // made, so that one undo takes the whole byte back.
  bool setByte(std::size_t offset, std::uint8_t value, bool amend = false);
  // Fills length bytes from offset with the pattern repeated from its first byte.
  bool fill(ByteRange range, const std::vector<std::uint8_t>& pattern);

  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < history_.size(); }
  // Takes back (puts back) the last step; returns the bytes it changed.
  std::optional<ByteRange> undo();
  std::optional<ByteRange> redo();
  // A differs from what it was when set or last marked saved.
  bool modified() const { return !saved_ || *saved_ != done_; }
  // A's bytes are in their file now: none is edited or modified any more.
  void markSaved() {
    saved_ = done_;
    base_ = a_;
  }
  // A byte of A that differs from the one it had when set, saved or written: what has gone
  // nowhere yet.
  bool edited(std::size_t offset) const { return offset < a_.size() && a_[offset] != base_[offset]; }
  bool anyEdited() const { return a_ != base_; }
  // A as it was sent to a device is there now: only bytes changed since count as edited, and
  // the file, if any, still lacks them all (modified() stays). Bytes of another length than A's
  // are no state of A and change nothing.
  void markWritten(const std::vector<std::uint8_t>& written) {
    if (written.size() == a_.size()) base_ = written;
  }

  // The history keeps this many bytes of before-and-after at most; the oldest steps go first.
  static constexpr std::size_t kHistoryBytes = 16u << 20;

 private:
  struct Step {
    std::size_t offset;
    std::vector<std::uint8_t> before, after;
  };
  void compare();
  void apply(const Step& step, bool forward);
  bool record(std::size_t offset, std::vector<std::uint8_t> after);
  // The differences within a range, after A changed there.
  void compareRange(std::size_t offset, std::size_t length);

  std::vector<Step> history_;
  std::size_t done_ = 0;                 // steps of history_ in effect
  std::optional<std::size_t> saved_ = 0; // done_ when last saved; none once that step was dropped
  std::size_t historyBytes_ = 0;

  std::vector<std::uint8_t> a_, b_;
  std::vector<std::uint8_t> base_;  // A as last set, saved or written: edited() against it
  bool comparing_ = false;
  bool words_ = false;
  ByteOrder order_ = ByteOrder::HighFirst;
  std::vector<std::size_t> diffs_;
  std::uint64_t judged_ = 0;
};

// "DE AD be ef", "deadbeef", "0xDE,0xAD", over several lines: the bytes, or nothing when it is
// not hex.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);
// "1F0", "0x1f0": a hex offset, or nothing.
std::optional<std::size_t> parseOffset(std::string_view text);

}  // namespace quillet::image
