// Reads and writes a "24c1024" through the real termios port against tessaly-sim on a pty,
// and compares the host's time with what the same bytes take on a 4 Mbaud line.
//
//   build/bench/programmer_bench [path-to-tessaly-sim] [rounds]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/catalogue.h"
#include "device/session.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "programmer/chip_transfer.h"
#include "tests/file_steps.h"
#include "tests/recording_report.h"

using namespace quillet;

namespace {

// Counts the write calls the host makes, by wrapping the real port.
struct CountingPort final : link::Port {
  // The port keeps a reference to the caller's counter, so the counter must outlive the port;
  // main's writes outlives conn. Every call but write passes straight to inner.
  explicit CountingPort(std::unique_ptr<link::Port> p, long& writes) : inner(std::move(p)), writes(writes) {}
  bool configure(const link::LineSettings& l) override { return inner->configure(l); }
  bool setTimeouts(const link::Timeouts& t) override { return inner->setTimeouts(t); }
  std::size_t read(std::uint8_t* d, std::size_t n) override { return inner->read(d, n); }
  // This counts calls, not bytes: a 135-byte write and a 1-byte write each add one. So the
  // writes/blk column, which is writes divided by 1024, shows how many write calls each block
  // took.
  std::size_t write(const std::uint8_t* s, std::size_t n) override {
    ++writes;
    return inner->write(s, n);
  }
  void setDtr(bool r) override { inner->setDtr(r); }
  void purge() override { inner->purge(); }
  void interrupt() override { inner->interrupt(); }
  std::unique_ptr<link::Port> inner;
  long& writes;
};

// This sums the user and system CPU time of this process only, so the simulator's work in the
// child is not counted. The difference of two calls gives the CPU time spent between them.
double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string simPath = argc > 1 ? argv[1] : TESSALY_SIM_PATH;
  // atoi gives 0 for a non-number, and then the loop runs no rounds and only the header is
  // printed.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // mkdtemp fills in the XXXXXX in place, so this must be a writable array. XDG_RUNTIME_DIR is set
  // before the fork so the simulator inherits it.
  char runtimeDir[] = "/tmp/quillet-bench-XXXXXX";
  if (!mkdtemp(runtimeDir)) return 1;
  setenv("XDG_RUNTIME_DIR", runtimeDir, 1);

  int out[2];
  if (pipe(out) != 0) return 1;
  // The child's stdout becomes the pipe's write end. If execl fails, the child leaves with
  // _exit(127) and never runs the parent's exit handlers.
  const pid_t sim = fork();
  if (sim == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(simPath.c_str(), simPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its copy of the write end. Without this, read would never see end-of-file
  // and would block forever if the simulator exited without printing a line.
  close(out[1]);
  std::string port;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') port += ch;
  // The port is empty when the child exited or printed an empty first line.
  if (port.empty()) {
    std::fprintf(stderr, "tessaly-sim did not announce a port\n");
    return 1;
  }

  long writes = 0;
  const link::PortOpener system = link::systemPortOpener();
  // The opener wraps each port the system opener returns; a failed OpenResult is handed back
  // unchanged.
  link::Connection conn([&](const std::string& p) -> link::OpenResult {
    link::OpenResult inner = system(p);
    if (!inner) return inner;
    return std::make_unique<CountingPort>(inner.take(), writes);
  });
  testing::RecordingReport panel;
  const device::Selection sel{device::kFamilyI2C, 10, 0};  // 24c1024
  device::Session session(conn, panel);
  if (const auto connected = device::bInfoClick(session, device::ConnectAs::Programmer, port, "4000000"); !connected) {
    std::fprintf(stderr, "connect failed: %s\n", device::describe(connected.error()).c_str());
    return 1;
  }

  const std::string file = std::string(runtimeDir) + "/chip.bin";
  // Each byte takes 10 bits on the line. A read is 131072 × 10 / 4e6 = 0.328 s; a write is 1024 ×
  // 138 × 10 / 4e6 = 0.353 s.
  const double readWire = 131072.0 * 10 / 4e6;                 // raw stream
  const double writeWire = 1024.0 * (135 + 3) * 10 / 4e6;      // 135-byte frames out, 3-byte replies back
  std::printf("24c1024 over tessaly-sim on a pty, %d rounds\n", rounds);
  std::printf("%-6s %9s %9s %12s %10s %8s\n", "op", "wall s", "cpu s", "writes/blk", "wire s", "ratio");
  for (int r = 0; r < rounds; ++r) {
    // The read comes first in every round, so the first round creates chip.bin before any write
    // needs it. Each write then puts back the bytes just read.
    for (const bool reading : {true, false}) {
      writes = 0;
      const double cpu0 = cpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      const auto done = reading ? testing::readToFile(session, sel, file) : testing::writeFromFile(session, sel, file);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = cpuSeconds() - cpu0;
      if (!done) {
        std::fprintf(stderr, "%s failed: %s\n", reading ? "read" : "write", device::describe(done.error()).c_str());
        return 1;
      }
      // This check runs only after done succeeded, so the file should exist when file_size is
      // asked for it.
      if (reading && std::filesystem::file_size(file) != 131072) {
        std::fprintf(stderr, "read gave a file of the wrong size\n");
        return 1;
      }
      const double wire = reading ? readWire : writeWire;
      // ratio is wall over wire time: for example, 0.656 s of wall time against 0.328 s of wire
      // time prints 2.00.
      std::printf("%-6s %9.3f %9.3f %12.3f %10.3f %8.2f\n", reading ? "read" : "write", wall, cpu,
                  static_cast<double>(writes) / 1024.0, wire, wall / wire);
    }
  }
  // The port is closed before the simulator is terminated. waitpid reaps the child, and remove_all
  // deletes chip.bin together with the directory.
  conn.closecom();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  std::filesystem::remove_all(runtimeDir);
  return 0;
}
