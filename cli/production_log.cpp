/*
 * Turns one ChipRecord into a single JSON line whose keys always come in the same order. A missing
 * value is written as null rather than left out. The exceptions are serial_skipped and
 * blocks_written, which appear only when they are set. utcNow gives the record's time stamp.
 */
#include "cli/production_log.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace quillet::cli {

std::string logLine(const ChipRecord& r) {
  nlohmann::ordered_json j;
  j["time"] = r.time;
  j["port"] = r.port;
  j["device_serial"] = r.deviceSerial ? nlohmann::ordered_json(*r.deviceSerial) : nullptr;
  j["model"] = r.model;
  j["operation"] = r.operation;
  j["image_sha256"] = r.imageSha256.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.imageSha256);
  j["serial"] = r.serial ? nlohmann::ordered_json(*r.serial) : nullptr;
  // Written only when true and only together with a serial; false never appears.
  if (r.serial && r.serialSkipped) j["serial_skipped"] = true;
  j["result"] = r.result;
  j["error_number"] = r.errorNumber ? nlohmann::ordered_json(*r.errorNumber) : nullptr;
  j["error"] = r.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.error);
  // Milliseconds are enough, and keep the line short.
  j["seconds"] = static_cast<double>(static_cast<std::int64_t>(r.seconds * 1000 + 0.5)) / 1000;
  if (r.blocksWritten) j["blocks_written"] = *r.blocksWritten;
  // Bytes that are no UTF-8 (a port name) are replaced rather than ending the run.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  // The time of day is what is left of now after its whole days.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{now - day};
  char text[40];
  // Now is whole milliseconds, so subseconds counts milliseconds and always fits three digits.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace quillet::cli
