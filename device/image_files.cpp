#include "device/image_files.h"

namespace quillet::device {

Result<image::TargetImage> loadImage(const std::string& path, const image::Target& target,
                                     const image::FileOptions& options) {
  try {
    return image::readImageFor(path, target, options);
  } catch (const files::FileError& e) {
    return fileError(e, true);
  }
}

Result<image::TargetImage> loadImage(const std::string& path, const std::vector<std::uint8_t>& contents,
                                     const image::Target& target, const image::FileOptions& options) {
  try {
    return image::imageFromFileBytes(path, contents, target, options);
  } catch (const files::FileError& e) {
    return fileError(e, true);
  }
}

Result<std::vector<std::uint8_t>> loadFileBytes(const std::string& path) {
  try {
    return image::readFileBytes(path);
  } catch (const files::FileError& e) {
    return fileError(e, true);
  }
}

Result<Done> saveImage(const std::string& path, std::span<const std::uint8_t> bytes, const image::FileOptions& options) {
  try {
    image::writeImage(path, bytes.data(), bytes.size(), options);
  } catch (const files::FileError& e) {
    return fileError(e, false);
  }
  return Done{};
}

Save saveTo(const std::string& path, const image::FileOptions& options) {
  return [path, options](std::span<const std::uint8_t> bytes) -> Result<std::string> {
    if (const auto saved = saveImage(path, bytes, options); !saved) return saved.error();
    return path;
  };
}

}  // namespace quillet::device
