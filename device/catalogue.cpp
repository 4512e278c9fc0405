/*
 * Looks up rows of the Microwire and I2C tables by family and model index, and builds the
 * CMD_SETUP exchange from them. setupExchange sends the four bytes from setupPayload.
 * getStatusReply then reads the one-byte answer and judges it, and setupError turns that judgement
 * into an ErrorCode, or nothing when the setup was accepted.
 */
#include "device/catalogue.h"

#include <algorithm>

#include "link/protocol.h"

namespace quillet::device {

std::vector<std::string> modelNames(int family) {
  std::vector<std::string> names;
  if (family == kFamilyMicrowire)
    for (const auto& row : ee_microwire) names.emplace_back(row.name);
  if (family == kFamilyI2C)
    for (const auto& row : ee_i2c) names.emplace_back(row.name);
  return names;
}

// A negative index, an index past the table or an unknown family gives 0 instead of reading
// outside a table.
std::int32_t modelSize(int family, int model) {
  if (model < 0) return 0;
  const auto m = static_cast<std::size_t>(model);
  if (family == kFamilyMicrowire && m < ee_microwire.size()) return ee_microwire[m].size;
  if (family == kFamilyI2C && m < ee_i2c.size()) return ee_i2c[m].size;
  return 0;
}

std::array<std::uint8_t, 4> setupPayload(int family, int model, std::uint8_t mode) {
  // Here an out-of-range index is clamped to the nearest row: -1 uses row 0 and 15 uses the last
  // row. Any family other than Microwire takes the I2C table and sends its family value as the
  // first byte.
  const auto m = static_cast<std::size_t>(std::max(model, 0));
  if (family == kFamilyMicrowire) {
    const auto& row = ee_microwire[std::min(m, ee_microwire.size() - 1)];
    return {0, row.addr_bits, row.word_bits, mode};
  }
  const auto& row = ee_i2c[std::min(m, ee_i2c.size() - 1)];
  return {static_cast<std::uint8_t>(family), 0, row.addr_bits, mode};
}

StatusReply getStatusReply(link::Connection& conn) {
  // A negative length from get_cmd means the frame failed. Any body other than exactly one byte is
  // a wrong length, and this is judged before the status byte is read.
  std::array<std::uint8_t, 256> reply{};
  const int len = conn.get_cmd(reply);
  if (len < 0) return StatusReply::FrameFailed;
  if (len != 1) return StatusReply::WrongLength;
  if (reply[0] != 0) return StatusReply::Refused;
  return StatusReply::Accepted;
}

StatusReply setupExchange(link::Connection& conn, int family, int model, std::uint8_t mode) {
  const auto payload = setupPayload(family, model, mode);
  conn.send_cmd(link::CMD_SETUP, payload.data(), payload.size());
  return getStatusReply(conn);
}

std::optional<ErrorCode> setupError(StatusReply reply) {
  switch (reply) {
    case StatusReply::Accepted: return std::nullopt;
    case StatusReply::FrameFailed: return ErrorCode::SetupNoReply;
    case StatusReply::WrongLength: return ErrorCode::SetupWrongLength;
    case StatusReply::Refused: return ErrorCode::SetupRefused;
  }
  return std::nullopt;
}

}  // namespace quillet::device
