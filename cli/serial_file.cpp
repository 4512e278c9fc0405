#include "cli/serial_file.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "cli/file_lock.h"
#include "files/bin_file.h"

namespace quillet::cli {

namespace {

// The file's number, or nullopt when it does not exist.
std::optional<std::uint64_t> readNumber(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  // Room for the longest number and a few line ends: a file that fills it holds more than a
  // number, which must not pass as the number it starts with.
  char text[64];
  const std::size_t n = files::readBinFile(path, reinterpret_cast<std::uint8_t*>(text), sizeof text);
  const auto value = n < sizeof text ? parseSerialText(std::string_view(text, n)) : std::nullopt;
  if (!value) throw files::FileError(path + ": not a serial file (it should hold one decimal number)");
  return value;
}

void writeNumber(const std::string& path, std::uint64_t value) {
  const std::string text = std::to_string(value) + "\n";
  files::writeBinFileWhole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

std::optional<std::uint64_t> parseSerialText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [ptr, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || err != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> serialFileNumber(const std::string& path) { return readNumber(path); }

SerialBlock reserveSerials(const std::string& path, std::optional<std::uint64_t> start, std::uint64_t step,
                           std::size_t count) {
  FileLock lock(path + ".lock");
  const auto held = readNumber(path);
  if (held && start) throw SerialStartConflict(*held);
  SerialBlock b{held ? *held : start.value_or(0), step, count};
  if (b.wraps())
    throw files::FileError(path + ": " + std::to_string(b.first) + " leaves no room for " + std::to_string(count) +
                           " more serial numbers");
  writeNumber(path, b.end());
  return b;
}

std::uint64_t settleSerials(const std::string& path, const SerialBlock& block, const std::vector<bool>& verified) {
  FileLock lock(path + ".lock");
  const std::uint64_t now = readNumber(path).value_or(block.end());
  if (now != block.end()) return now;  // another run took numbers after ours: keep them all
  std::size_t used = 0;
  for (std::size_t i = 0; i < block.count && i < verified.size(); ++i)
    if (verified[i]) used = i + 1;
  const std::uint64_t next = block.at(used);
  if (next != now) writeNumber(path, next);
  return next;
}

}  // namespace quillet::cli
