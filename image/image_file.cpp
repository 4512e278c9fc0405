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

// Lowercases byte by byte through unsigned char, so bytes above 0x7F never reach std::tolower as
// negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only the last extension is taken, dot included and lowercased: "Dump.S37" gives ".s37",
// "a.tar.hex" gives ".hex", and a name without a dot gives "".
std::string extension(std::string_view path) {
  return lower(std::filesystem::path(path).extension().string());
}

// Only Auto is replaced by the extension's format. A named format wins even when the extension
// disagrees, so saving "x.bin" as IntelHex writes hex text.
Format resolve(std::string_view path, Format format) {
  return format == Format::Auto ? formatFromPath(path) : format;
}

// A record file of a 128 KiB image is well under 1 MiB; far more is not an image.
constexpr std::uintmax_t kMaxRecordFile = 16u << 20;

// Reads a whole file into a string for the record parsers. When the size cannot be taken, the
// buffer gets zero bytes and files::readBinFile decides what follows.
std::string readText(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // The 16 MiB cap (16 << 20 = 16,777,216 bytes) is checked before anything is allocated, so an
  // oversized file is refused without reserving memory for it.
  if (!ec && size > kMaxRecordFile)
    throw files::FileError("Cannot read file \"" + path + "\". It is too large for an image (" +
                           std::to_string(size) + " bytes).",
                           files::FileProblem::TooLarge);
  std::string text(ec ? 0 : static_cast<std::size_t>(size) + 1, '\0');
  // The spare byte catches a file that grew since its size was taken.
  const std::size_t got = files::readBinFile(path, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  // Trims to the bytes actually read, so the text never carries the zero fill.
  text.resize(got);
  return text;
}

}  // namespace

// Matching is case-insensitive through extension(). Any extension not listed, or none at all,
// falls back to Binary, so "dump.txt" reads as raw bytes.
Format formatFromPath(std::string_view path) {
  const std::string ext = extension(path);
  if (ext == ".hex" || ext == ".ihex" || ext == ".ihx") return Format::IntelHex;
  if (ext == ".s19" || ext == ".s28" || ext == ".s37" || ext == ".srec" || ext == ".mot")
    return Format::SRecord;
  return Format::Binary;
}

// Unlike formatFromPath, an unknown name gives nullopt rather than Binary, so a mistyped format
// can be refused. Case is ignored, so "IHEX" is accepted.
std::optional<Format> formatFromName(std::string_view name) {
  const std::string n = lower(name);
  if (n == "auto") return Format::Auto;
  if (n == "bin" || n == "binary" || n == "raw") return Format::Binary;
  if (n == "ihex" || n == "hex" || n == "intel") return Format::IntelHex;
  if (n == "srec" || n == "s19" || n == "s28" || n == "s37" || n == "mot" || n == "motorola")
    return Format::SRecord;
  return std::nullopt;
}

std::string DialogFilter::text() const { return label.empty() ? patterns : label + " (" + patterns + ")"; }

const std::vector<DialogFilter>& imageFilters() {
  static const std::vector<DialogFilter> filters = {
      {"BIN", "*.bin", Format::Binary},
      {"Intel HEX", "*.hex *.ihex *.ihx", Format::IntelHex},
      {"Motorola S-record", "*.s19 *.s28 *.s37 *.srec *.mot", Format::SRecord},
  };
  return filters;
}

// The separator goes only between entries: three filters give "A;;B;;C", and an empty list gives
// "".
std::string joinFilters(const std::vector<DialogFilter>& filters) {
  std::string joined;
  for (const DialogFilter& f : filters) joined += (joined.empty() ? "" : ";;") + f.text();
  return joined;
}

// Built once on the first call and held in a function-local static, so the returned pointer stays
// valid for the rest of the program. The first entry gathers every pattern of imageFilters in
// order, then each format's own entry follows, then "All files (*)".
const char* dialogFilters() {
  static const std::string text = [] {
    std::vector<DialogFilter> filters{{"Image files", "", Format::Auto}};
    for (const DialogFilter& f : imageFilters()) {
      // A space is added only before the second and later patterns, so the combined list has no
      // leading blank.
      filters.front().patterns += (filters.front().patterns.empty() ? "" : " ") + f.patterns;
      filters.push_back(f);
    }
    filters.push_back({"All files", "*", Format::Auto});
    return joinFilters(filters);
  }();
  return text.c_str();
}

// A record file's image, data at or beyond limit refused in the words of parse*.
std::vector<std::uint8_t> readRecords(const std::string& path, Format format, std::size_t limit,
                                      std::string_view target) {
  // The file is read outside the try, so a FileError from readText passes through unchanged. Only
  // a RecordError is rewrapped with the file's name.
  const std::string text = readText(path);
  try {
    // Any format other than IntelHex goes to the S-record parser.
    return format == Format::IntelHex ? parseIntelHex(text, limit, target) : parseSRecord(text, limit, target);
  } catch (const RecordError& e) {
    // The parser's message already begins "Line N: ", and e.line() is also handed over as a
    // separate field.
    throw files::FileError("Cannot read file \"" + path + "\". " + e.what() + ".", files::FileProblem::BadRecord,
                           e.line());
  }
}

// The bytes of a file in the format (for BIN the data itself).
std::string encode(const std::string& path, const std::uint8_t* data, std::size_t n, Format format) {
  // Binary is the data unchanged. The two record formats come from the records encoders at 16 data
  // bytes a record.
  if (format == Format::Binary) return std::string(reinterpret_cast<const char*>(data), n);
  if (format == Format::IntelHex) return encodeIntelHex(data, n);
  // .s28 and .s37 promise three- and four-byte addresses; otherwise the size decides.
  const std::string ext = extension(path);
  // The extension only sets a minimum width, and encodeSRecord widens it when n needs more: a 100
  // KiB image saved as ".s19" still gets 3-byte S2 records.
  return encodeSRecord(data, n, 16, ext == ".s37" ? 4 : ext == ".s28" ? 3 : 2);
}

// Binary files go straight into dst. Record files are parsed into a separate vector and copied
// only after a successful parse. The empty target makes limit errors speak of "the N bytes an
// image can hold".
std::size_t readImageFile(const std::string& path, std::uint8_t* dst, std::size_t limit, Format format) {
  format = resolve(path, format);
  if (format == Format::Binary) return files::readBinFile(path, dst, limit);
  const std::vector<std::uint8_t> image = readRecords(path, format, limit, {});
  // The Builder refuses addresses at or beyond limit, so image.size() is at most limit and fits in
  // dst.
  std::copy(image.begin(), image.end(), dst);
  return image.size();
}

void writeImageFile(const std::string& path, const std::uint8_t* data, std::size_t n, Format format) {
  format = resolve(path, format);
  // Binary data is written directly, without the string copy that encode would make.
  if (format == Format::Binary) return files::writeBinFileWhole(path, data, n);
  const std::string text = encode(path, data, n, format);
  files::writeBinFileWhole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Swaps pairs from the start: {1,2,3,4,5} becomes {2,1,4,3,5}. With n of 0 or 1 the test i + 1 < n
// fails at once and nothing is touched.
void swap16(std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(data[i], data[i + 1]);
}

// The swap runs after the read on the n bytes returned, so for record files the 0xFF gap fill is
// swapped too.
std::size_t readImage(const std::string& path, std::uint8_t* dst, std::size_t limit, const FileOptions& o) {
  const std::size_t n = readImageFile(path, dst, limit, o.format);
  if (o.swap16) swap16(dst, n);
  return n;
}

void writeImage(const std::string& path, const std::uint8_t* data, std::size_t n, const FileOptions& o) {
  // The swap goes into a copy, so the caller's buffer is left as it was.
  std::vector<std::uint8_t> swapped;
  if (o.swap16) {
    swapped.assign(data, data + n);
    swap16(swapped.data(), n);
    data = swapped.data();
  }
  if (!o.standardOutput) return writeImageFile(path, data, n, o.format);
  // Named by the format alone: the path ("-") says nothing.
  const Format format = o.format == Format::Auto ? Format::Binary : o.format;
  // The path still reaches encode, where for S-record only a ".s28" or ".s37" extension can widen
  // the addresses.
  const std::string bytes = encode(path, data, n, format);
  files::writeStandardOutput(bytes.data(), bytes.size());
}

// Uses the same size cap and read as a record file, whatever the format, so a caller can hash
// exactly the bytes it later parses.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  const std::string text = readText(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Mirrors readImageFor on bytes already in memory, with the same format resolution, target limit,
// error wrapping and swap.
TargetImage imageFromFileBytes(const std::string& path, const std::vector<std::uint8_t>& contents,
                               const Target& target, const FileOptions& o) {
  TargetImage image;
  const Format format = resolve(path, o.format);
  if (format == Format::Binary) {
    // At most target.size bytes are kept, but length records the whole file. A 300-byte file for a
    // 256-byte target gives 256 bytes and length 300, so longer() is true.
    image.bytes.assign(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(std::min(contents.size(), target.size)));
    image.length = contents.size();
  } else {
    const std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
    try {
      image.bytes = format == Format::IntelHex ? parseIntelHex(text, target.size, target.name)
                                               : parseSRecord(text, target.size, target.name);
    } catch (const RecordError& e) {
      throw files::FileError("Cannot read file \"" + path + "\". " + e.what() + ".", files::FileProblem::BadRecord,
                             e.line());
    }
    // For record files, length is one past the highest address given. That is never more than
    // target.size, so longer() is false for them.
    image.length = image.bytes.size();
  }
  // Only the kept bytes are swapped, not the part of a longer BIN file that was cut off.
  if (o.swap16) swap16(image.bytes.data(), image.bytes.size());
  return image;
}

TargetImage readImageFor(const std::string& path, const Target& target, const FileOptions& o) {
  TargetImage image;
  const Format format = resolve(path, o.format);
  if (format == Format::Binary) {
    // The buffer is grown to target.size so readBinFile can fill up to that many bytes, and its
    // return value then trims it. image.length is handed to readBinFile to fill.
    image.bytes.resize(target.size);
    image.bytes.resize(files::readBinFile(path, image.bytes.data(), target.size, &image.length));
  } else {
    image.bytes = readRecords(path, format, target.size, target.name);
    image.length = image.bytes.size();
  }
  if (o.swap16) swap16(image.bytes.data(), image.bytes.size());
  return image;
}

}  // namespace quillet::image
