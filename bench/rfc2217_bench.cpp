// Writes and reads a "24c1024" against tessaly-sim on a pty, once on the local port and once
// through ser2net (RFC 2217 on the loopback address), and prints the network's cost as a
// ratio of the local times.
//
//   build/bench/rfc2217_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/catalogue.h"
#include "device/session.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "programmer/chip_transfer.h"
#include "tests/file_steps.h"
#include "tests/recording_report.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// This is kept at file scope so main can print it after measure returns false. measure refreshes
// it after the connect and after each transfer.
std::vector<std::string> lastLog;  // of the last connection, for a failure report

// Both times start at 1e9 so that the first std::min takes the first measured time.
struct Times {
  double write = 1e9;
  double read = 1e9;
};

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Best of `rounds` for a whole-chip write and read; false when an operation failed.
bool measure(const std::string& port, int rounds, const testing::TempDir& dir, Times& best) {
  // The same 128 KiB pattern is written to in.bin on each call, so every row transfers identical
  // bytes.
  testing::writeFile(dir.file("in.bin"), testing::pattern(131072, 5));
  for (int r = 0; r < rounds; ++r) {
    // Each round builds a fresh Connection and Session and connects again. The connect happens
    // before t is taken, so it is not part of the timed write or read.
    link::Connection conn(link::systemPortOpener());
    testing::RecordingReport panel;
    device::Session s(conn, panel);
    const device::Selection sel{device::kFamilyI2C, 10, 0};  // 24c1024
    const auto connected = device::bInfoClick(s, device::ConnectAs::Programmer, port, "4000000");
    lastLog = panel.logCopy();
    if (!connected) return false;
    auto t = Clock::now();
    const auto written = testing::writeFromFile(s, sel, dir.file("in.bin"));
    best.write = std::min(best.write, secondsSince(t));
    if (!written) {
      lastLog = panel.logCopy();
      return false;
    }
    t = Clock::now();
    const auto read = testing::readToFile(s, sel, dir.file("out.bin"));
    best.read = std::min(best.read, secondsSince(t));
    lastLog = panel.logCopy();
    // A round passes only if the read succeeded, its result equals the write's result, and out.bin
    // matches in.bin byte for byte.
    if (!read || *read != *written || testing::readFile(dir.file("out.bin")) != testing::readFile(dir.file("in.bin")))
      return false;
    s.disconnect();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // std::max makes a zero, negative or non-numeric argument give one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!testing::ser2netPath()) {
    std::fprintf(stderr, "%s\n", testing::kNoSer2net);
    return 1;
  }
  // Objects are destroyed in reverse order, so the simulator stops before the directories it uses
  // are removed.
  testing::TempRuntimeDir runtime;
  testing::TempDir dir;
  testing::SimProcess sim;
  if (sim.announced().empty()) {
    std::fprintf(stderr, "tessaly-sim did not announce a port\n");
    return 1;
  }
  // rows[0], the local pty, is the baseline that every ratio is divided by.
  struct Row {
    const char* name;
    bool network, charDelay;
    Times t;
  } rows[] = {{"local pty", false, false, {}},
              {"ser2net, chardelay: false", true, false, {}},
              {"ser2net, defaults", true, true, {}}};
  for (Row& row : rows) {
    std::string port = sim.announced();
    // The server lives only for this row's iteration, so each ser2net process ends before the next
    // row starts.
    std::unique_ptr<testing::Ser2net> server;
    if (row.network) {
      server = std::make_unique<testing::Ser2net>(sim.announced(), dir.path(), row.charDelay);
      if (!server->ok()) {
        std::fprintf(stderr, "ser2net did not come up\n");
        return 1;
      }
      port = server->portName();
    }
    if (!measure(port, rounds, dir, row.t)) {
      std::fprintf(stderr, "%s: the transfer failed\n", row.name);
      for (const auto& l : lastLog) std::fprintf(stderr, "  %s\n", l.c_str());
      return 1;
    }
  }
  std::printf("24c1024 (128 KiB), best of %d; ratio = time / local time\n", rounds);
  std::printf("%-28s %9s %7s %9s %7s\n", "", "write s", "ratio", "read s", "ratio");
  // For example, a write of 1.2 s against a local write of 0.8 s prints a ratio of 1.50; the local
  // row always shows 1.00.
  for (const Row& row : rows)
    std::printf("%-28s %9.3f %7.2f %9.3f %7.2f\n", row.name, row.t.write, row.t.write / rows[0].t.write, row.t.read,
                row.t.read / rows[0].t.read);
  return 0;
}
