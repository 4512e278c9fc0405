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
  char text[32];
  const std::size_t n = files::readBinFile(path, reinterpret_cast<std::uint8_t*>(text), sizeof text);
  std::size_t end = n;
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
  std::uint64_t value = 0;
  const auto [ptr, err] = std::from_chars(text, text + end, value);
  if (end == 0 || err != std::errc{} || ptr != text + end)
    throw files::FileError(path + ": not a serial file (it should hold one decimal number)");
  return value;
}

void writeNumber(const std::string& path, std::uint64_t value) {
  const std::string text = std::to_string(value) + "\n";
  files::writeBinFileWhole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

SerialBlock reserveSerials(const std::string& path, std::uint64_t start, std::uint64_t step, std::size_t count) {
  FileLock lock(path + ".lock");
  SerialBlock b{readNumber(path).value_or(start), step, count};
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
