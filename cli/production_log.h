// The production log: one JSON line per chip, appended whole, for every run with --log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/file_lock.h"

namespace quillet::cli {

struct ChipRecord {
  std::string time;              // UTC, ISO 8601: "2024-05-01T12:34:56.789Z"
  std::string port;              // as given
  std::optional<std::uint64_t> deviceSerial;  // the Tessaly's serial number, once connected
  std::string model;             // "24c02"
  std::string operation;         // "write", "read", "verify", "erase", "upload", "download"
  std::string imageSha256;       // the image the operation wrote or compared (empty: none)
  std::optional<std::string> serial;  // the number patched into this chip, as --serial-format shows it
  bool serialSkipped = false;    // its number is used up although the chip failed
  std::string result;            // "ok", "mismatch", "device-error", "port-error", "file-error", "interrupted", "failed"
  std::optional<int> errorNumber;  // the "Error: N" number
  std::string error;             // what went wrong, in words (empty when ok)
  double seconds = 0;
  std::optional<std::size_t> blocksWritten;  // --only-changed: the 128-byte blocks written
};

// The record as one line of JSON, without the newline.
std::string logLine(const ChipRecord& r);

// Now, as the log writes it.
std::string utcNow();

// Appends records to the log file from any thread; each line is written at once and whole.
class ProductionLog {
 public:
  static device::Result<std::unique_ptr<ProductionLog>> open(const std::string& path) {
    auto file = AppendFile::open(path);
    if (!file) return file.error();
    return std::unique_ptr<ProductionLog>(new ProductionLog(std::move(file.value())));
  }
  device::Result<device::Done> append(const ChipRecord& r) {
    const std::string line = logLine(r);
    std::lock_guard lock(m_);
    return file_.appendLine(line);
  }

 private:
  explicit ProductionLog(AppendFile file) : file_(std::move(file)) {}
  std::mutex m_;
  AppendFile file_;
};

}  // namespace quillet::cli
