/*
 * Wraps each image read or write in fileStep. Reads pass true and writes pass false, so a missing
 * or refused file gets the reading or writing code.
 */
#include "device/image_files.h"

#include "device/file_step.h"

namespace quillet::device {

Result<image::TargetImage> loadImage(const std::string& path, const image::Target& target,
                                     const image::FileOptions& options) {
  return fileStep(true, [&] { return image::readImageFor(path, target, options); });
}

Result<image::TargetImage> loadImage(const std::string& path, const std::vector<std::uint8_t>& contents,
                                     const image::Target& target, const image::FileOptions& options) {
  return fileStep(true, [&] { return image::imageFromFileBytes(path, contents, target, options); });
}

Result<std::vector<std::uint8_t>> loadFileBytes(const std::string& path) {
  return fileStep(true, [&] { return image::readFileBytes(path); });
}

Result<std::vector<std::uint8_t>> loadImageBytes(const std::string& path, std::size_t limit,
                                                 const image::FileOptions& options) {
  return fileStep(true, [&] {
    // The buffer starts as 0xFF so that gaps a record file leaves unwritten read as 0xFF. It is
    // then cut to the count readImage returns: with limit 2048 and a return of 1000, 1000 bytes
    // remain.
    std::vector<std::uint8_t> bytes(limit, 0xFF);
    bytes.resize(image::readImage(path, bytes.data(), limit, options));
    return bytes;
  });
}

Result<Done> saveImage(const std::string& path, std::span<const std::uint8_t> bytes, const image::FileOptions& options) {
  return fileStep(false, [&] { image::writeImage(path, bytes.data(), bytes.size(), options); });
}

Save saveTo(const std::string& path, const image::FileOptions& options) {
  // path and options are captured by value because the Save can run after saveTo's arguments are
  // gone.
  return [path, options](std::span<const std::uint8_t> bytes) -> Result<std::string> {
    // saveImage's error is passed on unchanged. On success the path itself is the name the log
    // shows.
    if (const auto saved = saveImage(path, bytes, options); !saved) return saved.error();
    return path;
  };
}

}  // namespace quillet::device
