// Command codes and bare bytes of the Tessaly serial protocol.
#pragma once

#include <cstdint>

namespace quillet::link {

inline constexpr std::uint8_t CMD_EMU_READ = 0x01;
inline constexpr std::uint8_t CMD_EMU_WRITE = 0x02;
inline constexpr std::uint8_t CMD_SETUP = 0x03;
inline constexpr std::uint8_t CMD_RUN = 0x06;
inline constexpr std::uint8_t CMD_CHIP_READ = 0x07;
inline constexpr std::uint8_t CMD_CHIP_WRITE = 0x08;
inline constexpr std::uint8_t CMD_VERSION = 0x81;
inline constexpr std::uint8_t CMD_SERIAL = 0x82;
inline constexpr std::uint8_t CMD_SIGNATURE = 0x84;

inline constexpr std::uint8_t SYNC_BYTE = 0x24;      // '$': device ready / run started / stopped
inline constexpr std::uint8_t POLL_BYTE = 0xFF;      // host polls while an emulation stops
inline constexpr std::uint8_t BUSY_BYTE = 0x10;      // device still stopping
inline constexpr std::uint8_t SNIF_END_BYTE = 0x5A;  // 'Z': end of the sniffer text

// Signature of the device whose emulator memory is 2 KiB (others have 1 KiB).
inline constexpr std::uint32_t SIGNATURE_2K = 0x1E9587;

}  // namespace quillet::link
