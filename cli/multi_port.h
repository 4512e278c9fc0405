// Several ports in one command: the chip and emulator transfers run on every port at once,
// each on a thread of its own with its own connection, the same job as on one port; with
// per-chip serial numbers and a production log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/transfer_job.h"

namespace CLI {
class App;
}

namespace quillet::cli {

struct ProductionArgs {
  std::vector<std::string> ports;  // every -p; "all" for every USB serial port and simulator
  std::optional<std::uint64_t> serialAt;
  std::optional<std::uint64_t> serialStart;
  std::uint64_t serialStep = 1;
  std::string serialFormat = "le32";
  std::string serialFile;
  std::string log;
};

// The production options: --log on every command that runs on several ports, the serial
// number options on chip write.
void addProductionOptions(CLI::App* cmd, ProductionArgs& p, bool serials);

// chip verify's ranges left out of the compare: --skip ADDR:LEN, and --serial-at with
// --serial-format as chip write took them.
void addSkipOptions(CLI::App* cmd, ChipArgs& a);

// Whether the command runs through cmdMulti: -p more than once, -p all, or a production option.
bool runsOnSeveral(const ProductionArgs& p);

// The ports -p named, "all" expanded, each device once.
std::vector<std::string> expandPorts(const std::vector<std::string>& given);

// Runs op on every port. a.file: the image to write or compare, or the output's name, which
// holds {port} (the port's short name) or {serial} (the device's serial number) when it names
// one file per port. codes, when given, gets each port's exit code once the ports ran (none when
// the command ended before).
int cmdMulti(const Common& c, const ProductionArgs& p, job::Transfer op, const ChipArgs& a,
             std::vector<int>* codes = nullptr);

}  // namespace quillet::cli
