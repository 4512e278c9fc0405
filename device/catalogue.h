// The EEPROM families and models the device emulates, sniffs and programs, and the
// CMD_SETUP request built from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/error.h"
#include "link/connection.h"

namespace quillet::device {

inline constexpr std::array<const char*, 2> ee_family = {"Microwire", "I2C"};
inline constexpr int kFamilyMicrowire = 0;
inline constexpr int kFamilyI2C = 1;

struct t_ee_microwire {
  const char* name;
  std::uint8_t addr_bits;
  std::uint8_t word_bits;
  std::uint16_t size;
};

struct t_ee_i2c {
  const char* name;
  std::uint8_t addr_bits;
  std::int32_t size;
};

inline constexpr std::array<t_ee_microwire, 10> ee_microwire = {{
    {"93c46 8bit", 7, 8, 128},
    {"93c46 16bit", 6, 16, 128},
    {"93c56 8bit", 9, 8, 256},
    {"93c56 16bit", 8, 16, 256},
    {"93c66 8bit", 9, 8, 512},
    {"93c66 16bit", 8, 16, 512},
    {"93c76 8bit", 11, 8, 1024},
    {"93c76 16bit", 10, 16, 1024},
    {"93c86 8bit", 11, 8, 2048},
    {"93c86 16bit", 10, 16, 2048},
}};

inline constexpr std::array<t_ee_i2c, 11> ee_i2c = {{
    {"24c01", 11, 128},
    {"24c02", 11, 256},
    {"24c04", 11, 512},
    {"24c08", 11, 1024},
    {"24c16", 11, 2048},
    {"24c32", 16, 4096},
    {"24c64", 16, 8192},
    {"24c128", 16, 16384},
    {"24c256", 16, 32768},
    {"24c512", 16, 65536},
    {"24c1024", 16, 131072},
}};

// Model names of a family in table order; empty for an unknown family.
std::vector<std::string> modelNames(int family);
// Capacity in bytes of a row; 0 for a row that does not exist.
std::int32_t modelSize(int family, int model);

// Setup modes.
inline constexpr std::uint8_t kModeRun = 0;
inline constexpr std::uint8_t kModeProgrammer = 1;

// The 4-byte CMD_SETUP payload: family, two geometry bytes, mode.
//   Microwire: 00 addr_bits word_bits mode      I2C: 01 00 addr_bits mode
std::array<std::uint8_t, 4> setupPayload(int family, int model, std::uint8_t mode);

// How a one-byte status reply (to CMD_SETUP, CMD_EMU_WRITE, CMD_CHIP_WRITE) came out, judged in
// this order.
enum class StatusReply { Accepted = 0, FrameFailed = 1, WrongLength = 2, Refused = 3 };

// Receives a status reply and judges it: a failed frame, then a body length other
// than 1, then a non-zero status.
StatusReply getStatusReply(link::Connection& conn);

// Sends CMD_SETUP with the model's payload, judges the reply.
StatusReply setupExchange(link::Connection& conn, int family, int model, std::uint8_t mode);
// The setup's error for a reply, nothing when it was accepted.
std::optional<ErrorCode> setupError(StatusReply reply);

}  // namespace quillet::device
