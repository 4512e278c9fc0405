// What a benchmark's operations report: the log as the window shows it, kept to be printed
// when an operation fails; the gauge and the trace are of no use here.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/report.h"

namespace quillet::bench {

class LogReport final : public device::Reporter {
 public:
  void poruka(const device::LogLine& line) override {
    std::lock_guard lock(m_);
    log_.push_back(device::logText(line));
  }
  void clearLog() override {
    std::lock_guard lock(m_);
    log_.clear();
  }
  void traceWords(std::vector<std::uint16_t>) override {}
  void setMaxValue(int) override {}
  void setProgress(int) override {}

  std::vector<std::string> log() const {
    std::lock_guard lock(m_);
    return log_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> log_;
};

}  // namespace quillet::bench
