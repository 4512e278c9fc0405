// What a hex view shows of one image, or of two being compared: rows of an offset, 16 bytes
// and their printable characters; 16-bit words in either byte order; the differing offsets;
// go to an offset; find bytes or text. No drawing here: the window draws from this.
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

class HexModel {
 public:
  static constexpr std::size_t kRowBytes = 16;

  HexModel() = default;
  explicit HexModel(std::vector<std::uint8_t> bytes);

  void setBytes(std::vector<std::uint8_t> bytes);
  // Compare mode: B beside A; every offset where they differ, or where only one has a byte.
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
  // The first difference at or after from; the last one before before.
  std::optional<std::size_t> nextDifference(std::size_t from) const;
  std::optional<std::size_t> previousDifference(std::size_t before) const;

  // Where needle next occurs in a side, searching from `from` to the end, then from the start.
  std::optional<std::size_t> find(const std::vector<std::uint8_t>& needle, std::size_t from,
                                  Side side = Side::A) const;

 private:
  void compare();

  std::vector<std::uint8_t> a_, b_;
  bool comparing_ = false;
  bool words_ = false;
  ByteOrder order_ = ByteOrder::HighFirst;
  std::vector<std::size_t> diffs_;
};

// "DE AD be ef", "deadbeef", "0xDE,0xAD": the bytes, or nothing when it is not hex.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);
// "1F0", "0x1f0": a hex offset, or nothing.
std::optional<std::size_t> parseOffset(std::string_view text);

}  // namespace quillet::image
