// Image files: raw binary, Intel HEX and Motorola S-record, chosen by the file's extension or
// named by the caller. Every face opens and saves images through readImageFile/writeImageFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/bin_file.h"

namespace quillet::image {

enum class Format {
  Auto,      // by the path's extension
  Binary,    // file offset A = memory address A
  IntelHex,  // .hex, .ihex
  SRecord,   // .s19, .s28, .s37, .srec, .mot
};

// The format a path's extension stands for (case-insensitive); Binary for anything unknown.
Format formatFromPath(std::string_view path);
// A format named on a command line: "bin", "ihex" (or "hex"), "srec" (or "s19"), "auto".
std::optional<Format> formatFromName(std::string_view name);
// A file dialog's filter: its label and patterns, and the format a file saved under it is
// written in.
struct DialogFilter {
  std::string label;             // "Intel HEX"; empty: the patterns alone ("*.bin")
  std::string patterns;          // "*.hex *.ihex *.ihx"
  Format format = Format::Auto;  // Auto: no one format's ("All files (*)")
  // "Intel HEX (*.hex *.ihex *.ihx)", or the patterns alone when there is no label.
  std::string text() const;
};
// The image formats, BIN first, each with the extensions formatFromPath knows it by: the one
// list every file dialog offers them from.
const std::vector<DialogFilter>& imageFilters();
// Filters in the one string a dialog takes: their texts joined by ";;".
std::string joinFilters(const std::vector<DialogFilter>& filters);
// Filters for file dialogs, image files first: "Image files (*.bin *.hex ...);;BIN (*.bin);;..."
const char* dialogFilters();

// Reads the image in path into dst (at most limit bytes) and returns its length: the file's
// length for Binary (cut at limit, as a BIN file always was), one past the highest address for
// the record formats, with the gaps between records set to 0xFF. A file that does not read
// cleanly throws files::FileError naming the line, and leaves dst untouched.
std::size_t readImageFile(const std::string& path, std::uint8_t* dst, std::size_t limit,
                          Format format = Format::Auto);

// Replaces path with the image in the given format, whole or not at all. Throws files::FileError.
void writeImageFile(const std::string& path, const std::uint8_t* data, std::size_t n,
                    Format format = Format::Auto);

// Swaps the two bytes of each 16-bit word; an odd last byte stays where it is.
void swap16(std::uint8_t* data, std::size_t n);

// How an operation reads or writes its image file: the format, and whether the bytes of each
// 16-bit word are swapped between the file and the device (dumps of 16-bit chips from other
// tools often are).
struct FileOptions {
  Format format = Format::Auto;
  bool swap16 = false;
  // A BIN file longer than the target is meant for its first bytes: the verify compares only
  // those. Without it a longer file never verifies.
  bool truncate = false;
  // Written to the standard output instead of the path (the command line's "-o -").
  bool standardOutput = false;
};
// readImageFile / writeImageFile with the swap applied on the way.
std::size_t readImage(const std::string& path, std::uint8_t* dst, std::size_t limit, const FileOptions& o);
void writeImage(const std::string& path, const std::uint8_t* data, std::size_t n, const FileOptions& o);

// What an image is read for: the chip or the emulator memory, its size and its name for
// messages ("the 24c02", "the emulator").
struct Target {
  std::size_t size = 0;
  std::string name;
};
// An image file as read for a target.
struct TargetImage {
  std::vector<std::uint8_t> bytes;  // at most the target's size
  std::uint64_t length = 0;         // the whole image's length, also past the target's size
  bool longer(const Target& t) const { return length > t.size; }
};
// Reads path for target, the swap applied. Record data at or beyond the target's size is
// refused (files::FileError naming the line, the address and the target); a BIN file of any
// length reads as its first target.size bytes, and length tells how long it is.
TargetImage readImageFor(const std::string& path, const Target& target, const FileOptions& o);
// The contents of an image file, read whole (at most 16 MiB, as for a record file), for a face
// that must check the very bytes it then uses (a job's SHA-256).
std::vector<std::uint8_t> readFileBytes(const std::string& path);
// readImageFor on contents read before: path names the file in messages and gives the format.
TargetImage imageFromFileBytes(const std::string& path, const std::vector<std::uint8_t>& contents,
                               const Target& target, const FileOptions& o);

}  // namespace quillet::image
