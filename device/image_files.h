// Image files as every face reads and writes them: read once where the user chose the file,
// its bytes handed on to the operations; written once from the bytes an operation brought
// back. A failure is an Error value like any other (file_not_found, file_bad_record, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "device/error.h"
#include "image/image_file.h"

namespace quillet::device {

// The image in path for target (see image::readImageFor): at most the target's size, the whole
// length beside it.
Result<image::TargetImage> loadImage(const std::string& path, const image::Target& target,
                                     const image::FileOptions& options);

// The same for the file's contents read before (image::readFileBytes).
Result<image::TargetImage> loadImage(const std::string& path, const std::vector<std::uint8_t>& contents,
                                     const image::Target& target, const image::FileOptions& options);
// image::readFileBytes as a Result.
Result<std::vector<std::uint8_t>> loadFileBytes(const std::string& path);
// image::readImage as a Result: the image in path, at most limit bytes (a record file's gaps
// 0xFF), for the image tools that take a file as it is, with no target.
Result<std::vector<std::uint8_t>> loadImageBytes(const std::string& path, std::size_t limit,
                                                 const image::FileOptions& options);

// Replaces path with the bytes (whole or not at all), or writes them to the standard output
// when the options say so.
Result<Done> saveImage(const std::string& path, std::span<const std::uint8_t> bytes, const image::FileOptions& options);

// Where an operation's bytes go once they have all come: the face writes them and answers
// with the name the log shows for them, or the file's error.
using Save = std::function<Result<std::string>(std::span<const std::uint8_t>)>;
// A Save that writes path with saveImage.
Save saveTo(const std::string& path, const image::FileOptions& options);

}  // namespace quillet::device
