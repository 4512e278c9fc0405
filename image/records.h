// Intel HEX and Motorola S-record as pure text encoders and parsers.
//
// Intel HEX line:  ':' LL AAAA TT DD.. CC   LL data count, AAAA address, TT type, CC makes the
//                  bytes sum to 0. Types: 00 data, 01 end, 02 segment base (value * 16),
//                  03 start segment, 04 linear base (value << 16), 05 start linear.
// S-record line:   'S' t LL AA.. DD.. CC     LL counts address + data + CC; CC is the ones'
//                  complement of the low byte of the sum of LL, address and data.
//                  S0 header, S1/S2/S3 data with 2/3/4 address bytes, S5/S6 record count,
//                  S9/S8/S7 end with 2/3/4 address bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::image {

// A record that does not read; line counts from 1.
class RecordError : public std::runtime_error {
 public:
  RecordError(std::size_t line, const std::string& what);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// The image a record file holds: one past its highest address, gaps as 0xFF.
// Data at or beyond limit is a RecordError naming the address and, when given, the target whose
// size the limit is ("the 24c02": "address 0x0100 is beyond the 24c02 (256 bytes)").
std::vector<std::uint8_t> parseIntelHex(std::string_view text, std::size_t limit, std::string_view target = {});
std::vector<std::uint8_t> parseSRecord(std::string_view text, std::size_t limit, std::string_view target = {});

// perLine: 16 or 32 data bytes a record.
std::string encodeIntelHex(const std::uint8_t* data, std::size_t n, std::size_t perLine = 16);
// addressBytes: at least this many address bytes (2, 3 or 4); more when the image needs them.
std::string encodeSRecord(const std::uint8_t* data, std::size_t n, std::size_t perLine = 16,
                          std::size_t addressBytes = 2);

}  // namespace quillet::image
