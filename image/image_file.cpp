// Picks the format of an image file and moves its text through the whole-file helpers.
#include "image/image_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "image/records.h"

namespace quillet::image {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string extension(std::string_view path) {
  return lower(std::filesystem::path(path).extension().string());
}

Format resolve(std::string_view path, Format format) {
  return format == Format::Auto ? formatFromPath(path) : format;
}

// A record file of a 128 KiB image is well under 1 MiB; far more is not an image.
constexpr std::uintmax_t kMaxRecordFile = 16u << 20;

std::string readText(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxRecordFile)
    throw files::FileError("Cannot read file \"" + path + "\". It is too large for an image (" +
                           std::to_string(size) + " bytes).");
  std::string text(ec ? 0 : static_cast<std::size_t>(size) + 1, '\0');
  // The spare byte catches a file that grew since its size was taken.
  const std::size_t got = files::readBinFile(path, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  text.resize(got);
  return text;
}

}  // namespace

Format formatFromPath(std::string_view path) {
  const std::string ext = extension(path);
  if (ext == ".hex" || ext == ".ihex" || ext == ".ihx") return Format::IntelHex;
  if (ext == ".s19" || ext == ".s28" || ext == ".s37" || ext == ".srec" || ext == ".mot")
    return Format::SRecord;
  return Format::Binary;
}

std::optional<Format> formatFromName(std::string_view name) {
  const std::string n = lower(name);
  if (n == "auto") return Format::Auto;
  if (n == "bin" || n == "binary" || n == "raw") return Format::Binary;
  if (n == "ihex" || n == "hex" || n == "intel") return Format::IntelHex;
  if (n == "srec" || n == "s19" || n == "s28" || n == "s37" || n == "mot" || n == "motorola")
    return Format::SRecord;
  return std::nullopt;
}

const char* dialogFilters() {
  return "Image files (*.bin *.hex *.ihex *.ihx *.s19 *.s28 *.s37 *.srec *.mot);;"
         "BIN files (*.bin);;"
         "Intel HEX files (*.hex *.ihex *.ihx);;"
         "Motorola S-record files (*.s19 *.s28 *.s37 *.srec *.mot);;"
         "All files (*)";
}

std::size_t readImageFile(const std::string& path, std::uint8_t* dst, std::size_t limit, Format format) {
  format = resolve(path, format);
  if (format == Format::Binary) return files::readBinFile(path, dst, limit);
  const std::string text = readText(path);
  std::vector<std::uint8_t> image;
  try {
    image = format == Format::IntelHex ? parseIntelHex(text, limit) : parseSRecord(text, limit);
  } catch (const RecordError& e) {
    throw files::FileError("Cannot read file \"" + path + "\". " + e.what() + ".");
  }
  std::copy(image.begin(), image.end(), dst);
  return image.size();
}

void writeImageFile(const std::string& path, const std::uint8_t* data, std::size_t n, Format format) {
  format = resolve(path, format);
  if (format == Format::Binary) return files::writeBinFileWhole(path, data, n);
  std::string text;
  if (format == Format::IntelHex) {
    text = encodeIntelHex(data, n);
  } else {
    // .s28 and .s37 promise three- and four-byte addresses; otherwise the size decides.
    const std::string ext = extension(path);
    text = encodeSRecord(data, n, 16, ext == ".s37" ? 4 : ext == ".s28" ? 3 : 2);
  }
  files::writeBinFileWhole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void swap16(std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(data[i], data[i + 1]);
}

std::size_t readImage(const std::string& path, std::uint8_t* dst, std::size_t limit, const FileOptions& o) {
  const std::size_t n = readImageFile(path, dst, limit, o.format);
  if (o.swap16) swap16(dst, n);
  return n;
}

void writeImage(const std::string& path, const std::uint8_t* data, std::size_t n, const FileOptions& o) {
  if (!o.swap16) return writeImageFile(path, data, n, o.format);
  std::vector<std::uint8_t> swapped(data, data + n);
  swap16(swapped.data(), n);
  writeImageFile(path, swapped.data(), n, o.format);
}

}  // namespace quillet::image
