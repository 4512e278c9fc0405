// Image checksums: the published test vectors, and a 128 KiB image checked another way (a
// bitwise CRC, plain sums, the system's sha256sum).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/checksum.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Checksum, KnownVectors) {
  const struct {
    Bytes data;
    std::uint32_t crc;
    std::string sha;
  } cases[] = {
      {bytesOf(""), 0x00000000, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytesOf("123456789"), 0xCBF43926, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {bytesOf("abc"), 0x352441C2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padded block.
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), 0x171A3F5F,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000000, 'a'), 0xDC25BFBC, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(image::crc32Text(image::crc32(c.data)), image::crc32Text(c.crc));
    EXPECT_EQ(image::sha256Text(image::sha256(c.data)), c.sha);
  }
}

// Bit by bit, with no table: the same CRC computed the long way.
std::uint32_t crcBitwise(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(Checksum, AWholeChipImageAgreesWithOtherWaysOfSummingIt) {
  Bytes image(128 * 1024);
  std::uint32_t x = 12345;
  for (auto& b : image) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);

  const image::Checksums c = image::checksums(image);
  EXPECT_EQ(c.crc32, crcBitwise(image));
  unsigned long long sum = 0;
  for (const std::uint8_t b : image) sum += b;
  EXPECT_EQ(c.sum8, sum % 256);
  EXPECT_EQ(c.sum16, sum % 65536);

  // Pieces of awkward sizes give the digest of the whole, and so does the system's tool.
  image::Sha256 pieces;
  for (std::size_t at = 0, n = 1; at < image.size(); at += n, n = n * 3 % 200 + 1)
    pieces.update(std::span(image).subspan(at, std::min(n, image.size() - at)));
  EXPECT_EQ(image::sha256Text(pieces.digest()), image::sha256Text(c.sha256));
  // The CRC continues across pieces too.
  const std::span<const std::uint8_t> all(image);
  EXPECT_EQ(image::crc32(all.subspan(1000), image::crc32(all.first(1000))), c.crc32);

  TempDir dir;
  writeFile(dir.file("image.bin"), image);
  FILE* p = popen(("sha256sum " + dir.file("image.bin")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, p);
  pclose(p);
  if (got != 64) GTEST_SKIP() << "no sha256sum here";
  EXPECT_EQ(image::sha256Text(c.sha256), std::string(digest));
}

}  // namespace
}  // namespace quillet::testing
