/*
 * Implements the image-file commands (info, dump, convert, diff) and the checksum and comparison
 * helpers they share. Each command reads the whole file through readWhole, which refuses an image
 * larger than kMaxImage. It then builds text or JSON and writes it with answer. A read or save
 * failure is said on stderr and gives kFile. An Auto format is settled from the file's path. The
 * comparison helpers take the names of the two sides from the caller, so the same code can label
 * chip-and-file or a-and-b output.
 */
#include "cli/image_commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/device_run.h"

#include "device/image_files.h"
#include "image/checksum.h"
#include "image/image_file.h"

namespace quillet::cli {

namespace {

using Json = nlohmann::json;

std::string hex(std::size_t value, int digits) {
  char t[24];
  // Zero-padded to the given digit count: hex(0x1F0, 4) gives "0x01F0".
  std::snprintf(t, sizeof t, "0x%0*zX", digits, value);
  return t;
}

// Addresses with as many digits as the image's largest needs, at least four.
int addressDigits(std::size_t size) {
  int digits = 4;
  while (digits < 8 && size > (std::size_t{1} << (4 * digits))) ++digits;
  return digits;
}

image::Format resolved(const std::string& path, image::Format f) {
  return f == image::Format::Auto ? image::formatFromPath(path) : f;
}

const char* formatText(image::Format f) {
  switch (f) {
    case image::Format::IntelHex: return "Intel HEX";
    case image::Format::SRecord: return "S-record";
    // Binary and any other format fall here.
    default: return "BIN";
  }
}

const char* formatKey(image::Format f) {
  switch (f) {
    case image::Format::IntelHex: return "ihex";
    case image::Format::SRecord: return "srec";
    default: return "bin";
  }
}

// An image file, whole. A BIN file is read one byte past the largest image so that one too
// long is refused rather than cut; the record formats refuse an address beyond by themselves.
device::Result<std::vector<std::uint8_t>> readWhole(const std::string& path, const image::FileOptions& options) {
  const bool binary = resolved(path, options.format) == image::Format::Binary;
  auto bytes = device::loadImageBytes(path, binary ? kMaxImage + 1 : kMaxImage, options);
  if (bytes && bytes->size() > kMaxImage)
    return device::Error(device::ErrorCode::FileTooLong, "Cannot read file \"" + path + "\". It holds more than " +
                                                             std::to_string(kMaxImage) +
                                                             " bytes, the largest image Quillet handles.");
  return bytes;
}

// A file that could not be read or written: said on stderr, kFile.
int fileFailed(const device::Error& e) {
  std::fprintf(stderr, "%s\n", device::describe(e).c_str());
  return kFile;
}

void say(const Common& c, const std::string& line) {
  if (!c.quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

// A negative byte, which byteText shows as "--", becomes JSON null.
Json byteOrNull(int b) { return b < 0 ? Json(nullptr) : Json(b); }

std::string byteText(int b) {
  if (b < 0) return "--";
  char t[12];
  std::snprintf(t, sizeof t, "%02X", static_cast<unsigned>(b));
  return t;
}

}  // namespace

Json checksumJson(std::span<const std::uint8_t> image) {
  const auto sums = image::checksums(image);
  return {{"bytes", image.size()}, {"crc32", image::crc32Text(sums.crc32)}, {"sha256", image::sha256Text(sums.sha256)}};
}

std::string checksumLine(std::span<const std::uint8_t> image) {
  const auto sums = image::checksums(image);
  return std::to_string(image.size()) + " bytes, CRC-32 " + image::crc32Text(sums.crc32) + ", SHA-256 " +
         image::sha256Text(sums.sha256);
}

Json comparisonJson(const image::Comparison& c, const char* a, const char* b) {
  Json list = Json::array();
  for (const auto& d : c.differences)
    list.push_back({{"address", d.offset}, {a, byteOrNull(d.fileByte)}, {b, byteOrNull(d.chipByte)}});
  Json doc = {{"same", c.same()}, {"differing", c.differing}, {"differences", std::move(list)}};
  // The skipped key is present only when some addresses were left out.
  if (c.skipped > 0) doc["skipped"] = c.skipped;
  return doc;
}

std::vector<std::string> differenceLines(const image::Comparison& c, std::size_t max, const char* a, const char* b) {
  std::vector<std::string> lines;
  const std::size_t shown = std::min(max, c.differences.size());
  // Width comes from the last listed difference: an offset of 0x1234F gives addressDigits(0x12350)
  // = 5 digits.
  const int digits = c.differences.empty() ? 4 : addressDigits(c.differences.back().offset + 1);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& d = c.differences[i];
    lines.push_back("  " + hex(d.offset, digits) + "  " + a + " " + byteText(d.fileByte) + "  " + b + " " +
                    byteText(d.chipByte));
  }
  // differing counts every difference, not only those listed. With 40 differing and max 16, this
  // prints 16 lines and then "... and 24 more".
  if (c.differing > shown)
    lines.push_back("  ... and " + std::to_string(c.differing - shown) + " more (--max-diffs N shows more, --json all)");
  return lines;
}

std::string hexDump(std::span<const std::uint8_t> image, bool words, bool all) {
  std::string out;
  bool squeezed = false;
  char cell[32];
  for (std::size_t off = 0; off < image.size(); off += 16) {
    const std::size_t n = std::min<std::size_t>(16, image.size() - off);
    // A full line equal to the one before is shown as a single "*" for the whole run.
    if (!all && off > 0 && n == 16 && std::equal(image.begin() + static_cast<std::ptrdiff_t>(off),
                                                 image.begin() + static_cast<std::ptrdiff_t>(off + 16),
                                                 image.begin() + static_cast<std::ptrdiff_t>(off - 16))) {
      if (!squeezed) out += "*\n";
      squeezed = true;
      continue;
    }
    squeezed = false;
    std::snprintf(cell, sizeof cell, "%08zx  ", off);
    out += cell;
    // In word mode the step is two bytes, shown as one pair in file order. An extra space goes
    // before offset 8 either way.
    for (std::size_t i = 0; i < 16; i += words ? 2 : 1) {
      if (i == 8) out += ' ';
      if (i >= n) {
        // On a short last line, blanks take the place of missing cells (3 per byte, 5 per pair) so
        // the ASCII column stays aligned.
        out += words ? "     " : "   ";
      } else if (!words) {
        std::snprintf(cell, sizeof cell, "%02x ", image[off + i]);
        out += cell;
      } else if (i + 1 < n) {
        std::snprintf(cell, sizeof cell, "%02x%02x ", image[off + i], image[off + i + 1]);
        out += cell;
      } else {
        std::snprintf(cell, sizeof cell, "%02x.. ", image[off + i]);  // an odd last byte
        out += cell;
      }
    }
    out += " |";
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = image[off + i];
      // Only printable ASCII (0x20 to 0x7E) is shown; any other byte is a dot.
      out += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    out += "|\n";
  }
  // A closing line gives the total size as an offset; an empty image prints nothing at all.
  if (!image.empty()) {
    std::snprintf(cell, sizeof cell, "%08zx\n", image.size());
    out += cell;
  }
  return out;
}

int cmdImageInfo(const Common& c, const std::string& path) {
  const auto read = readWhole(path, c.file);
  if (!read) return fileFailed(read.error());
  const std::vector<std::uint8_t>& bytes = *read;
  const auto sums = image::checksums(bytes);
  const image::Format format = resolved(path, c.file.format);
  // The data: first to last byte other than 0xFF; the erased tail: 0xFF from there to the end.
  const auto notFF = [](std::uint8_t b) { return b != 0xFF; };
  // With the bytes FF 12 FF 34 FF FF, first is 1 and last is 2 steps from the end, so tailFirst =
  // 6 - 2 = 4. Data then runs from 1 to 3 and holds 6 - 4 = 2 bytes other than 0xFF, and the tail
  // runs from 4 to 5.
  const auto first = std::find_if(bytes.begin(), bytes.end(), notFF);
  const auto last = std::find_if(bytes.rbegin(), bytes.rend(), notFF);
  const bool anyData = first != bytes.end();
  const std::size_t dataFirst = anyData ? static_cast<std::size_t>(first - bytes.begin()) : 0;
  // One past the last byte other than 0xFF. It is 0 when there is none, so an all-0xFF file is
  // wholly tail.
  const std::size_t tailFirst = anyData ? bytes.size() - static_cast<std::size_t>(last - bytes.rbegin()) : 0;
  const std::size_t ffCount = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), std::uint8_t{0xFF}));
  // False for an empty file, and when the last byte is not 0xFF.
  const bool anyTail = tailFirst < bytes.size();

  if (c.json) {
    Json doc = checksumJson(bytes);
    doc["file"] = path;
    doc["format"] = formatKey(format);
    doc["sum8"] = sums.sum8;
    doc["sum16"] = sums.sum16;
    // Null when the file is empty or every byte is 0xFF; last is tailFirst - 1, the last byte
    // other than 0xFF.
    doc["data"] = anyData ? Json{{"first", dataFirst}, {"last", tailFirst - 1}, {"bytes", bytes.size() - ffCount}}
                          : Json(nullptr);
    doc["erased"] = {{"bytes", ffCount},
                     {"tail", anyTail ? Json{{"first", tailFirst}, {"last", bytes.size() - 1}} : Json(nullptr)}};
    return answer(doc.dump(2) + "\n");
  }
  const int digits = addressDigits(bytes.size());
  char sum8[8], sum16[8];
  std::snprintf(sum8, sizeof sum8, "0x%02X", sums.sum8);
  std::snprintf(sum16, sizeof sum16, "0x%04X", sums.sum16);
  std::string text = "File:     " + path + "\n" + "Format:   " + formatText(format) + "\n" +
                     "Size:     " + std::to_string(bytes.size()) + " bytes (" + hex(bytes.size(), digits) + ")\n" +
                     "CRC-32:   " + image::crc32Text(sums.crc32) + "\n" +
                     "SHA-256:  " + image::sha256Text(sums.sha256) + "\n" +
                     "Sum-8:    " + sum8 + "\n" +
                     "Sum-16:   " + sum16 + "\n";
  text += "Data:     " + (anyData ? hex(dataFirst, digits) + "-" + hex(tailFirst - 1, digits) + ", " +
                                        std::to_string(bytes.size() - ffCount) + " bytes other than 0xFF"
                                  : std::string(bytes.empty() ? "none (empty)" : "none (every byte is 0xFF)")) +
          "\n";
  text += "0xFF:     " + std::to_string(ffCount) + " bytes" +
          (anyTail ? ", " + hex(tailFirst, digits) + "-" + hex(bytes.size() - 1, digits) + " at the end" : "") +
          "\n";
  return answer(text);
}

int cmdImageDump(const Common& c, const DumpArgs& a) {
  const auto read = readWhole(a.file, c.file);
  if (!read) return fileFailed(read.error());
  return answer(hexDump(*read, a.words, a.all));
}

int cmdImageConvert(const Common& c, const ConvertArgs& a) {
  // --swap16 applies once, on the way in.
  const auto read = readWhole(a.in, c.file);
  if (!read) return fileFailed(read.error());
  const std::vector<std::uint8_t>& bytes = *read;
  // With an Auto format, the output's path picks the format, in the same way the input's path
  // picks the input's.
  const image::Format to = resolved(a.out, a.to);
  image::FileOptions out{to, false};
  out.standardOutput = a.out == "-";  // as -o - elsewhere
  // The message goes out only after a successful save, and through say, so stdout carries nothing
  // but the converted image when -o is "-".
  if (const auto saved = device::saveImage(a.out, bytes, out); !saved) return fileFailed(saved.error());
  say(c, "Converted " + a.in + " (" + formatText(resolved(a.in, c.file.format)) + ", " +
             std::to_string(bytes.size()) + " bytes) into " +
             (out.standardOutput ? std::string("the standard output") : a.out) + " (" + formatText(to) + ").");
  return kOk;
}

int cmdImageDiff(const Common& c, const std::string& a, const std::string& b) {
  const auto readA = readWhole(a, c.file);
  if (!readA) return fileFailed(readA.error());
  const auto readB = readWhole(b, c.file);
  if (!readB) return fileFailed(readB.error());
  const std::vector<std::uint8_t>& first = *readA;
  const std::vector<std::uint8_t>& second = *readB;
  const image::Comparison cmp = image::compareBytes(first, second);
  // The exit code is settled before output: any differing byte gives kMismatch, whatever is
  // printed.
  const int rc = cmp.same() ? kOk : kMismatch;
  if (c.json) {
    Json doc = comparisonJson(cmp, "a", "b");
    // Sizes are listed in argument order, a first.
    doc["sizes"] = {first.size(), second.size()};
    const int out = answer(doc.dump(2) + "\n");
    return out != kOk ? out : rc;
  }
  if (c.quiet) {
    // With --quiet only the count of differing bytes is printed, and the exit code still tells
    // same from different.
    const int out = answer(std::to_string(cmp.differing) + "\n");
    return out != kOk ? out : rc;
  }
  // One line for each differing address: the address, then the byte in A and in B.
  const int digits = addressDigits(std::max(first.size(), second.size()));
  std::string text;
  // Unlike differenceLines, this lists every difference, with no --max-diffs limit.
  for (const auto& d : cmp.differences)
    text += hex(d.offset, digits) + "  " + byteText(d.fileByte) + " " + byteText(d.chipByte) + "\n";
  // If stdout fails, the summary lines are not said and the write's code is returned.
  if (const int out = answer(text); out != kOk) return out;
  if (first.size() != second.size())
    say(c, "Sizes differ: " + a + " has " + std::to_string(first.size()) + " bytes, " + b + " has " +
               std::to_string(second.size()) + ".");
  // For example, "Differs: 3 bytes, first at 0x0010." The summary is on stderr, and not said with
  // --quiet.
  say(c, cmp.same() ? std::string("Same.")
                    : "Differs: " + std::to_string(cmp.differing) + (cmp.differing == 1 ? " byte" : " bytes") +
                          ", first at " + hex(cmp.firstOffset, digits) + ".");
  return rc;
}

}  // namespace quillet::cli
