// Intel HEX and Motorola S-record text, read strictly and written plainly. Layouts in records.h.
#include "image/records.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quillet::image {

namespace {

// Uppercase hex with a 0x prefix, zero-padded to at least the given digits: hex(0x1A, 4) is
// "0x001A". Longer values are not cut, so hex(0x12345, 4) is "0x12345".
std::string hex(std::uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// The file's lines with their numbers; CR LF, LF and a lone CR all end a line.
class Lines {
 public:
  // Only a view is kept, so text must outlive the Lines object.
  explicit Lines(std::string_view text) : text_(text) {}
  // Returns false only once pos_ reaches the end, so text ending in a newline gives no empty last
  // line. "a\n\nb" gives three lines, the middle one empty. Trailing blanks are trimmed; leading
  // ones stay.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find_first_of("\r\n", pos_);
    line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    // A CR followed by LF counts as one ending, so "a\r\nb" is two lines. "a\r\rb" is three, with
    // an empty one between.
    if (end != std::string_view::npos && text_[end] == '\r' && pos_ < text_.size() &&
        text_[pos_] == '\n')
      ++pos_;
    // Every line is counted, empty ones included, so error numbers match an editor's.
    ++number_;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a record after its lead-in; announced(bytes) tells how many the record needs.
template <class Announced>
std::vector<std::uint8_t> recordBytes(std::string_view digits, std::size_t line, Announced announced) {
  // Every character is checked before decoding, including an odd last digit that the pairing below
  // would skip.
  for (char c : digits) {
    if (digit(c) < 0) {
      // Printable ASCII is quoted as itself. Other bytes are shown in hex, so a tab inside a
      // record reads "character 0x09".
      const bool printable = c >= 0x20 && c < 0x7F;
      throw RecordError(line, printable ? std::string("'") + c + "' is not a hex digit"
                                        : "character " + hex(static_cast<std::uint8_t>(c), 2) +
                                              " is not a hex digit");
    }
  }
  // Digits are taken in pairs. An odd last digit is dropped here and caught below by digits.size()
  // % 2.
  std::vector<std::uint8_t> b(digits.size() / 2);
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(digit(digits[2 * i]) << 4 | digit(digits[2 * i + 1]));
  // This check must come before announced runs, because both callbacks read r[0].
  if (b.empty()) throw RecordError(line, "the record is cut short");
  // Intel HEX ":03..." needs 5 + 3 = 8 bytes: count, two address bytes, type, three data bytes and
  // the checksum. An S-record needs its count byte plus the count.
  const std::size_t need = announced(b);
  if (b.size() < need)
    throw RecordError(line, "the record is cut short (" + std::to_string(need) + " bytes announced, " +
                                std::to_string(b.size()) + " present)");
  // An odd digit count is reported as too long even when the pairs match: need 8 with 17 digits
  // fails here.
  if (b.size() > need || digits.size() % 2)
    throw RecordError(line, "the record is longer than its count (" + std::to_string(need) +
                                " bytes announced)");
  return b;
}

// Collects record data into an image and catches two records for one address.
class Builder {
 public:
  Builder(std::size_t limit, std::string_view target) : limit_(limit), target_(target) {}
  // An address at or beyond limit is refused before anything grows. The image grows to one past
  // the highest address, with unwritten bytes 0xFF. owner_ keeps the writing line, which starts at
  // 1, so 0 can mean unwritten and a second write names the earlier line.
  void put(std::uint64_t address, std::uint8_t value, std::size_t line) {
    if (address >= limit_)
      throw RecordError(line, "address " + hex(address, 4) + " is beyond " +
                                  (target_.empty() ? "the " + std::to_string(limit_) + " bytes an image can hold"
                                                   : std::string(target_) + " (" + std::to_string(limit_) + " bytes)"));
    // No bits are lost in the cast, because address is below limit_, a size_t.
    const auto a = static_cast<std::size_t>(address);
    if (a >= bytes_.size()) {
      bytes_.resize(a + 1, 0xFF);
      owner_.resize(a + 1, 0);
    }
    if (owner_[a])
      throw RecordError(line, "address " + hex(address, 4) + " was already given at line " +
                                  std::to_string(owner_[a]));
    owner_[a] = line;
    bytes_[a] = value;
  }
  // Moves the image out; the Builder holds no image afterwards.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::size_t limit_;
  std::string_view target_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> owner_;  // the line that gave each address; 0: none yet
};

const char* kDigits = "0123456789ABCDEF";

// Two uppercase digits, high nibble first: 0x3A appends "3A".
void putByte(std::string& out, std::uint8_t b) {
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

RecordError::RecordError(std::size_t line, const std::string& what)
    : std::runtime_error("Line " + std::to_string(line) + ": " + what), line_(line) {}

// Each line's checksum is checked before its type is acted on, and blank lines are skipped.
// Parsing returns at the type 01 record, so text after it is never read.
std::vector<std::uint8_t> parseIntelHex(std::string_view text, std::size_t limit, std::string_view target) {
  Builder image(limit, target);
  Lines lines(text);
  std::string_view s;
  // The address added to each record's 16-bit offset. It is set by type 02 or 04 and kept until
  // the next one.
  std::uint64_t base = 0;
  bool segmented = false;  // type 02: addresses wrap inside the 64 KiB segment
  while (lines.next(s)) {
    const std::size_t n = lines.number();
    if (s.empty()) continue;
    if (s[0] != ':') throw RecordError(n, "not an Intel HEX record (it does not begin with ':')");
    const auto b = recordBytes(s.substr(1), n, [](const std::vector<std::uint8_t>& r) {
      return std::size_t{5} + r[0];
    });
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) sum += b[i];
    // The two's complement of the low byte: a sum of 0x1F3 wants 0x0D, so all bytes with the
    // checksum sum to a multiple of 256. A low byte of 0 wants 0x00.
    const auto want = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    if (b.back() != want)
      throw RecordError(n, "wrong checksum " + hex(b.back(), 2) + " (the record needs " + hex(want, 2) + ")");
    const std::size_t count = b[0];
    const unsigned offset = b[1] << 8 | b[2];
    const std::uint8_t type = b[3];
    const std::uint8_t* data = b.data() + 4;
    const auto needCount = [&](std::size_t c) {
      if (count != c)
        throw RecordError(n, "a type " + hex(type, 2) + " record carries " + std::to_string(c) +
                                 " bytes, not " + std::to_string(count));
    };
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < count; ++i) {
          // Under type 02 the offset wraps inside the segment: with base 0x10000, offset 0xFFFF
          // and i 1, the address is 0x10000. Otherwise it carries on to 0x20000.
          const std::uint64_t a = segmented ? base + ((offset + i) & 0xFFFF) : base + offset + i;
          image.put(a, data[i], n);
        }
        break;
      case 0x01:
        needCount(0);
        return image.take();
      case 0x02:
        needCount(2);
        // The value is multiplied by 16 here and shifted by 16 for type 04: 0x1000 and 0x0001 both
        // give a base of 0x10000.
        base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << 4;
        segmented = true;
        break;
      case 0x04:
        needCount(2);
        base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << 16;
        segmented = false;
        break;
      case 0x03:
      case 0x05:
        needCount(4);  // a start address: nothing for a memory image
        break;
      default:
        throw RecordError(n, "unknown record type " + hex(type, 2));
    }
  }
  throw RecordError(std::max<std::size_t>(1, lines.number()), "the file ends without an end record (type 01)");
}

// Reads until S7, S8 or S9. An S5 or S6 must match the number of S1-S3 records before it, and the
// type digit sets the address width.
std::vector<std::uint8_t> parseSRecord(std::string_view text, std::size_t limit, std::string_view target) {
  Builder image(limit, target);
  Lines lines(text);
  std::string_view s;
  std::size_t dataRecords = 0;
  while (lines.next(s)) {
    const std::size_t n = lines.number();
    if (s.empty()) continue;
    if (s[0] != 'S' && s[0] != 's') throw RecordError(n, "not an S-record (it does not begin with 'S')");
    // S4, a missing type and a non-digit type are all refused as unknown. The leading S may be
    // either case.
    if (s.size() < 2 || s[1] < '0' || s[1] > '9' || s[1] == '4')
      throw RecordError(n, "unknown record type S" + std::string(s.substr(1, 1)));
    const int type = s[1] - '0';
    // Indexed by the type digit. S4's 0 is never used, because S4 was refused above.
    static constexpr std::array<std::size_t, 10> kAddressBytes{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const std::size_t addressBytes = kAddressBytes[static_cast<std::size_t>(type)];
    const auto b = recordBytes(s.substr(2), n, [](const std::vector<std::uint8_t>& r) {
      return std::size_t{1} + r[0];
    });
    // The count must at least cover the address and the checksum, so an S1 needs a count of 3 or
    // more.
    if (b[0] < addressBytes + 1)
      throw RecordError(n, "the count " + hex(b[0], 2) + " is too small for an S" +
                               std::to_string(type) + " record");
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) sum += b[i];
    // The ones' complement of the low byte: a sum of 0x1F3 wants 0x0C.
    const auto want = static_cast<std::uint8_t>(~sum & 0xFF);
    if (b.back() != want)
      throw RecordError(n, "wrong checksum " + hex(b.back(), 2) + " (the record needs " + hex(want, 2) + ")");
    std::uint64_t address = 0;
    // The address is big-endian: the S2 bytes 01 23 45 give 0x012345.
    for (std::size_t i = 0; i < addressBytes; ++i) address = address << 8 | b[1 + i];
    const std::uint8_t* data = b.data() + 1 + addressBytes;
    // The count byte, address and checksum are left out: an S1 with count 0x13 has 20 bytes in
    // all, so 20 - 2 - 2 = 16 data bytes.
    const std::size_t count = b.size() - 2 - addressBytes;
    switch (type) {
      case 0:  // header text
        break;
      case 1:
      case 2:
      case 3:
        for (std::size_t i = 0; i < count; ++i) image.put(address + i, data[i], n);
        ++dataRecords;
        break;
      case 5:
      case 6:
        if (count != 0)
          throw RecordError(n, "an S" + std::to_string(type) + " record carries no data");
        // In S5 and S6 the address field carries the count of data records.
        if (address != dataRecords)
          throw RecordError(n, "the record count " + std::to_string(address) + " does not match the " +
                                   std::to_string(dataRecords) + " data records before it");
        break;
      default:  // 7, 8, 9: the end, with a start address
        return image.take();
    }
  }
  throw RecordError(std::max<std::size_t>(1, lines.number()), "the file ends without an end record (S7, S8 or S9)");
}

// Writes data records in address order, then the type 01 end record. A type 04 record comes first
// whenever the upper 16 bits change; since upper starts at 0, an image under 64 KiB gets none.
std::string encodeIntelHex(const std::uint8_t* data, std::size_t n, std::size_t perLine) {
  perLine = std::clamp<std::size_t>(perLine, 1, 255);
  std::string out;
  // Only an estimate: 11 characters of framing (colon, count, address, type, checksum) plus two a
  // data byte and the newline, with 64 spare.
  out.reserve(n / perLine * (11 + 2 * perLine + 1) + 64);
  const auto record = [&out](std::uint8_t type, unsigned offset, const std::uint8_t* d, std::size_t c) {
    unsigned sum = static_cast<unsigned>(c) + (offset >> 8) + (offset & 0xFF) + type;
    out += ':';
    putByte(out, static_cast<std::uint8_t>(c));
    putByte(out, static_cast<std::uint8_t>(offset >> 8));
    putByte(out, static_cast<std::uint8_t>(offset));
    putByte(out, type);
    for (std::size_t i = 0; i < c; ++i) {
      putByte(out, d[i]);
      sum += d[i];
    }
    putByte(out, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    out += '\n';
  };
  std::uint64_t upper = 0;
  for (std::size_t a = 0; a < n;) {
    if ((a >> 16) != upper) {
      upper = a >> 16;
      const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
      record(0x04, 0, ext, 2);
    }
    // A record never crosses a 64 KiB boundary, so each one sits under its type 04 record.
    const std::size_t c = std::min({perLine, n - a, 0x10000 - (a & 0xFFFF)});
    // With 16 bytes a record and a at 0xFFF8, c is 8, so the next record starts at 0x10000 after a
    // new type 04 record.
    record(0x00, static_cast<unsigned>(a & 0xFFFF), data + a, c);
    a += c;
  }
  record(0x01, 0, nullptr, 0);
  return out;
}

std::string encodeSRecord(const std::uint8_t* data, std::size_t n, std::size_t perLine,
                          std::size_t addressBytes) {
  // The count byte holds address, data and checksum together: 4 + 250 + 1 = 255.
  perLine = std::clamp<std::size_t>(perLine, 1, 250);
  // The address width the size needs: up to 64 KiB fits 2 bytes (highest address 0xFFFF), up to 16
  // MiB fits 3, and anything larger takes 4.
  std::size_t need = n <= 0x10000 ? 2 : n <= 0x1000000 ? 3 : 4;
  // The caller's width is raised to that need, then kept between 2 and 4.
  addressBytes = std::clamp<std::size_t>(std::max(addressBytes, need), 2, 4);
  std::string out;
  out.reserve(n / perLine * (4 + 2 * addressBytes + 2 * perLine + 3) + 64);
  const auto record = [&out](char type, std::size_t addrBytes, std::uint64_t address,
                             const std::uint8_t* d, std::size_t c) {
    const auto count = static_cast<std::uint8_t>(addrBytes + c + 1);
    unsigned sum = count;
    out += 'S';
    out += type;
    putByte(out, count);
    // The address is written big-endian, addrBytes bytes starting from the highest.
    for (std::size_t i = addrBytes; i-- > 0;) {
      const auto byte = static_cast<std::uint8_t>(address >> (8 * i));
      putByte(out, byte);
      sum += byte;
    }
    for (std::size_t i = 0; i < c; ++i) {
      putByte(out, d[i]);
      sum += d[i];
    }
    putByte(out, static_cast<std::uint8_t>(~sum & 0xFF));
    out += '\n';
  };
  // An empty S0 header with a zero 2-byte address.
  record('0', 2, 0, nullptr, 0);
  // Address bytes 2, 3 and 4 give type characters '1', '2' and '3'.
  const char dataType = static_cast<char>('0' + addressBytes - 1);  // S1, S2, S3
  std::size_t records = 0;
  for (std::size_t a = 0; a < n; a += perLine, ++records)
    record(dataType, addressBytes, a, data + a, std::min(perLine, n - a));
  // An S5 with a 16-bit count is written when the records fit in it, otherwise an S6 with 24 bits.
  // Above that no count record is written.
  if (records <= 0xFFFF)
    record('5', 2, records, nullptr, 0);
  else if (records <= 0xFFFFFF)
    record('6', 3, records, nullptr, 0);
  // The end record matches the data type: width 2, 3 and 4 give '9', '8' and '7', each with start
  // address 0.
  record(static_cast<char>('0' + 11 - addressBytes), addressBytes, 0, nullptr, 0);  // S9, S8, S7
  return out;
}

}  // namespace quillet::image
