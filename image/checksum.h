// Checksums of an image, as people name an image by them: the CRC-32 of zip and PNG, SHA-256,
// and the plain byte sums that many firmware headers carry. Pure functions; every face shows
// the same figures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillet::image {

// CRC-32 (reflected, polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF): "123456789"
// gives 0xCBF43926. `crc` continues an earlier call's result.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// SHA-256 in pieces; digest() may be called once, at the end.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> data);
  std::array<std::uint8_t, 32> digest();

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// Every checksum of one image (or of a selection of it).
struct Checksums {
  std::uint32_t crc32 = 0;
  std::array<std::uint8_t, 32> sha256{};
  std::uint8_t sum8 = 0;    // sum of the bytes, modulo 256
  std::uint16_t sum16 = 0;  // sum of the bytes, modulo 65536
};
Checksums checksums(std::span<const std::uint8_t> data);

// Lower-case hex: "cbf43926", the 64 digits of a SHA-256.
std::string crc32Text(std::uint32_t crc);
std::string sha256Text(const std::array<std::uint8_t, 32>& digest);

}  // namespace quillet::image
