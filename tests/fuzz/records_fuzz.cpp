// Intel HEX and S-record reading at the target sizes in use (128 B ... 128 KiB chips, the
// emulator's 1 and 2 KiB, the transfer buffer): a file reads as an image no larger than the
// target, or as a RecordError; an image read writes back to text that reads as the same image.
#include <array>

#include "image/records.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::size_t, 12> kLimits = {128,  256,   512,   1024,  2048,   4096,
                                                          8192, 16384, 32768, 65536, 131072, 131073};
  fuzz::Choices choose(data, size);
  const bool srec = choose.pick(2);
  const std::size_t limit = kLimits[static_cast<std::size_t>(choose.pick(static_cast<int>(kLimits.size())))];
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> img;
  try {
    img = srec ? image::parseSRecord(text, limit) : image::parseIntelHex(text, limit);
  } catch (const image::RecordError& e) {
    if (std::string(e.what()).empty()) fuzz::broken("a record error without a message");
    return 0;
  }
  if (img.size() > limit) fuzz::broken("an image of " + std::to_string(img.size()) + " bytes past the limit " + std::to_string(limit));
  const std::string again = srec ? image::encodeSRecord(img.data(), img.size()) : image::encodeIntelHex(img.data(), img.size());
  std::vector<std::uint8_t> back;
  try {
    back = srec ? image::parseSRecord(again, limit) : image::parseIntelHex(again, limit);
  } catch (const image::RecordError& e) {
    fuzz::broken(std::string("the image written back does not read: ") + e.what());
  }
  if (back != img) fuzz::broken("the image written back reads otherwise");
  return 0;
}
