/*
 * Keeps the next serial number in a small text file. readNumber and writeNumber turn it to and
 * from one decimal number and a newline, and reserveSerials and settleSerials each hold the
 * ".lock" FileLock for their whole body. A run reserves its block before writing chips, which
 * moves the file to block.end(). It settles afterwards, which returns unused trailing numbers only
 * if the file still holds that end.
 */
#include "cli/serial_file.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "cli/file_lock.h"
#include "device/file_step.h"
#include "files/bin_file.h"

namespace quillet::cli {

namespace {

device::Error fileFailure(std::string text) { return device::Error(device::ErrorCode::FileWriteFailed, std::move(text)); }

// The file's number, or nullopt when it does not exist.
device::Result<std::optional<std::uint64_t>> readNumber(const std::string& path) {
  std::error_code ec;
  // A missing file gives an empty optional rather than an error, so the first reservation starts
  // from start or 0.
  if (!std::filesystem::exists(path, ec)) return std::optional<std::uint64_t>();
  // Room for the longest number and a few line ends: a file that fills it holds more than a
  // number, which must not pass as the number it starts with.
  char text[64];
  const auto n = device::fileStep(false, [&] {
    return files::readBinFile(path, reinterpret_cast<std::uint8_t*>(text), sizeof text);
  });
  if (!n) return n.error();
  // A read that filled all 64 bytes is rejected before parsing, even when it starts with digits.
  const auto value = *n < sizeof text ? parseSerialText(std::string_view(text, *n)) : std::nullopt;
  if (!value) return fileFailure(path + ": not a serial file (it should hold one decimal number)");
  return value;
}

device::Result<device::Done> writeNumber(const std::string& path, std::uint64_t value) {
  const std::string text = std::to_string(value) + "\n";
  return device::fileStep(false, [&] {
    files::writeBinFileWhole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  });
}

}  // namespace

std::optional<std::uint64_t> parseSerialText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [ptr, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A leading blank or sign, or any other trailing character, makes from_chars fail or leaves ptr
  // short of the end; all-blank text is empty by now and also gives nothing.
  if (text.empty() || err != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

device::Result<std::optional<std::uint64_t>> serialFileNumber(const std::string& path) { return readNumber(path); }

device::Result<SerialReservation> reserveSerials(const std::string& path, std::optional<std::uint64_t> start,
                                                 std::uint64_t step, std::size_t count) {
  const auto lock = FileLock::take(path + ".lock");
  if (!lock) return lock.error();
  const auto held = readNumber(path);
  if (!held) return held.error();
  if (*held && start) return SerialReservation(SerialStartConflict{**held});
  // Example: no file, start 1000, step 1 and count 4 give first 1000, and 1004 is written; an
  // existing file's number wins when no start is given.
  SerialBlock b{held->value_or(start.value_or(0)), step, count};
  if (b.wraps())
    return fileFailure(path + ": " + std::to_string(b.first) + " leaves no room for " + std::to_string(count) +
                       " more serial numbers");
  if (const auto written = writeNumber(path, b.end()); !written) return written.error();
  return SerialReservation(b);
}

device::Result<std::uint64_t> settleSerials(const std::string& path, const SerialBlock& block,
                                            const std::vector<bool>& verified) {
  const auto lock = FileLock::take(path + ".lock");
  if (!lock) return lock.error();
  const auto held = readNumber(path);
  if (!held) return held.error();
  // A file removed since the reservation counts as still holding block.end(), so the settle goes
  // on and writes it again.
  const std::uint64_t now = held->value_or(block.end());
  if (now != block.end()) return now;  // another run took numbers after ours: keep them all
  std::size_t used = 0;
  for (std::size_t i = 0; i < block.count && i < verified.size(); ++i)
    if (verified[i]) used = i + 1;
  const std::uint64_t next = block.at(used);
  // When the last chip verified, next equals the file's number and nothing is written.
  if (next == now) return next;
  if (const auto written = writeNumber(path, next); !written) return written.error();
  return next;
}

}  // namespace quillet::cli
