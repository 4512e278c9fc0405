// Feeds the log's line store directly (no window) with trace lines, as hours of a running
// trace would, and reports the append rate, the memory it holds against its budget, the
// scratch file's size on disk against the compact form, reads from the spilled part, and the
// rate at which Save writes the whole text. First, one 4 MB line built from 100-byte pieces,
// as a capture without line ends grows the last line.
//
//   build-bench/bench/log_store_bench [lines] [folder]
//   (default 200000000 lines; the scratch and saved files go to folder, default /tmp)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "logstore/line_store.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

long statusKiB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string key;
  long value = 0;
  while (f >> key) {
    if (key == field) {
      f >> value;
      return value;
    }
    f.ignore(1 << 12, '\n');
  }
  return 0;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000000ull;
  const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp";
  logstore::StoreOptions options;
  options.spillFolder = (folder / "quillet-bench-cache").string();
  const std::string savePath = (folder / "quillet-bench-log.txt").string();

  auto t0 = Clock::now();
  {
    logstore::LineStore one;
    one.append("capture: ");
    const std::string piece(100, 'x');
    for (int i = 0; i < 40000; ++i) one.appendToLast(piece);
    const double s = since(t0);
    std::printf("one long line      %llu lines, %zu bytes from 100-byte pieces in %.3f s\n",
                static_cast<unsigned long long>(one.size()), one.line(0).size(), s);
  }

  const long rssBefore = statusKiB("VmRSS:");
  logstore::LineStore store(options);
  t0 = Clock::now();
  // Every word in turn, as the trace thread hands them over: "HH:HHHH" text.
  for (std::uint64_t i = 0; i < lines; ++i) store.append(logstore::traceText(static_cast<std::uint16_t>(i)));
  const double appendS = since(t0);
  const long rssAfter = statusKiB("VmRSS:");

  // Lines read back from anywhere, a screenful at a time.
  std::mt19937_64 rng(1);
  std::uint64_t wrong = 0;
  t0 = Clock::now();
  constexpr int kReads = 2000;
  for (int r = 0; r < kReads; ++r) {
    const std::uint64_t first = rng() % lines;
    store.forEach(first, 20, [&](std::uint64_t i, std::string_view t) {
      if (t != logstore::traceText(static_cast<std::uint16_t>(i))) ++wrong;
    });
  }
  const double readS = since(t0);

  t0 = Clock::now();
  store.snapshot().save(savePath);
  const double saveS = since(t0);
  const auto saved = std::filesystem::file_size(savePath);
  std::filesystem::remove(savePath);

  std::printf("line store fed with %llu trace lines\n", static_cast<unsigned long long>(lines));
  std::printf("append             %.1f s (%.1f million lines/s)\n", appendS, static_cast<double>(lines) / appendS / 1e6);
  std::printf("memory budget      %.1f MiB; held in memory %.1f MiB\n", static_cast<double>(options.memoryBudget) / (1 << 20),
              static_cast<double>(store.memoryBytes()) / (1 << 20));
  std::printf("RSS                %ld -> %ld KiB (growth %.1f MiB, peak %ld KiB)\n", rssBefore, rssAfter,
              static_cast<double>(rssAfter - rssBefore) / 1024, statusKiB("VmHWM:"));
  std::printf("scratch file       %.1f MiB compact, %.1f MiB on disk (all lines: %.2f bytes/line compact)\n",
              static_cast<double>(store.spilledBytes()) / (1 << 20), static_cast<double>(store.diskUse()) / (1 << 20),
              static_cast<double>(store.spilledBytes() + store.memoryBytes()) / static_cast<double>(lines));
  std::printf("random reads       %d screens of 20 lines in %.3f s (%.3f ms each), %llu wrong\n", kReads, readS,
              readS * 1000 / kReads, static_cast<unsigned long long>(wrong));
  std::printf("save               %.1f MiB in %.1f s (%.0f MB/s), with fsync\n", static_cast<double>(saved) / (1 << 20), saveS,
              static_cast<double>(saved) / saveS / 1e6);
  return wrong == 0 ? 0 : 1;
}
