// Command codes and bare bytes of the Tessaly serial protocol, and the payload encoders and
// reply parsers of its frames (the frames themselves are send_cmd / get_cmd in connection.h).
#pragma once

#include <array>
#include <cstddef>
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

// CMD_EMU_WRITE / CMD_EMU_READ start with the block's place:
//   [address low][address high][length]
std::array<std::uint8_t, 3> emuBlockHeader(std::size_t address, std::uint8_t length);

// Chip addresses and counts are three bytes, low first: [a0][a1][a2].
std::array<std::uint8_t, 3> chipAddress(std::size_t address);

// CMD_CHIP_READ: [start a0 a1 a2][count c0 c1 c2].
std::array<std::uint8_t, 6> chipReadPayload(std::size_t start, std::size_t count);

// CMD_SERIAL's reply body, little-endian: only the first four bytes count (the number is
// 32 bits), so a longer reply reads as its first four.
std::uint32_t parseSerial(const std::uint8_t* body, int len);

// CMD_SIGNATURE's reply body: three bytes, most significant first; missing bytes count as 0.
std::uint32_t parseSignature(const std::uint8_t* body, int len);

}  // namespace quillet::link
