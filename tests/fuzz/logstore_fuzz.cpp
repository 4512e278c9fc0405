// The log's line store under any sequence of appends, continued lines, snapshots, saves and
// clears, with tiny chunks and budget so that lines spill and are read back: every line,
// size and saved file matches a plain list of the same lines.
#include <filesystem>

#include "logstore/line_store.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

namespace {

std::string textFrom(fuzz::Choices& choose, const std::uint8_t*& data, std::size_t& size) {
  // Choices shares these same data and size references, so the length byte is taken first and the
  // text follows it. The length is 0 to 63, cut to what remains.
  std::size_t n = static_cast<std::size_t>(choose.pick(64));
  n = std::min(n, size);
  std::string t(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  for (char& c : t)
    if (c == '\n') c = ' ';  // a line holds no line end
  return t;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  // Every line, including the last, gets "\n", which matches the saved file being compared. No
  // lines give an empty string.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The folder is made once per process and shared by all runs. It must be empty again at the end
  // of each run.
  static const std::string folder = [] {
    const std::string f = fuzz::scratchDir() + "/log";
    std::filesystem::create_directories(f);
    return f;
  }();
  fuzz::Choices choose(data, size);
  logstore::StoreOptions o;
  o.spillFolder = folder;
  // Chunks of 1 to 8 lines or 1 to 64 bytes and a budget below 128 make the store spill to the
  // folder almost at once.
  o.chunkLines = static_cast<std::uint32_t>(choose.pick(8)) + 1;
  o.chunkBytes = static_cast<std::size_t>(choose.pick(64)) + 1;
  o.memoryBudget = static_cast<std::size_t>(choose.pick(128));
  std::vector<std::string> model;
  std::vector<std::pair<logstore::Snapshot, std::vector<std::string>>> held;
  int saves = 0;
  {
    logstore::LineStore store(o);
    // The run stops after 2000 steps or once the input is used up.
    for (int step = 0; step < 2000 && size > 0; ++step) {
      switch (choose.pick(8)) {
        case 0: {  // a trace line
          // The two bytes make a 16-bit word, low byte first. The model uses the same traceText,
          // so only storage is tested, not formatting.
          const auto w = static_cast<std::uint16_t>(choose.pick(256) | choose.pick(256) << 8);
          store.append(logstore::traceText(w));
          model.emplace_back(logstore::traceText(w));
          break;
        }
        case 1:
        case 2: {
          const std::string t = textFrom(choose, data, size);
          store.append(t);
          model.push_back(t);
          break;
        }
        case 3: {
          const std::string t = textFrom(choose, data, size);
          store.appendToLast(t);
          // On an empty store the model expects appendToLast to start a new line.
          if (model.empty()) model.push_back(t);
          else model.back() += t;
          break;
        }
        case 4:
          // At most three snapshots are kept, each paired with a copy of the model at that moment.
          // Later appends and clears must not change what the snapshot saves.
          if (held.size() < 3) held.emplace_back(store.snapshot(), model);
          break;
        case 5:
          // A run makes at most three saves, all overwriting the same log.txt.
          if (!held.empty() && saves < 3) {
            ++saves;
            const auto& [snap, lines] = held[static_cast<std::size_t>(choose.pick(static_cast<int>(held.size())))];
            const std::string path = fuzz::scratchDir() + "/log.txt";
            snap.save(path);
            const auto bytes = fuzz::readWhole(path);
            if (std::string(bytes.begin(), bytes.end()) != joined(lines)) fuzz::broken("a saved snapshot differs from its lines");
            if (snap.size() != lines.size()) fuzz::broken("a snapshot's size");
          }
          break;
        case 6:
          store.clear();
          model.clear();
          break;
        default: {  // read some lines back from anywhere
          if (model.empty()) break;
          const std::uint64_t first = static_cast<std::uint64_t>(choose.pick(256)) % model.size();
          const std::uint64_t count = static_cast<std::uint64_t>(choose.pick(16));
          std::uint64_t at = first, bytes = 0;
          store.forEach(first, count, [&](std::uint64_t i, std::string_view t) {
            // The callback must get consecutive indexes starting at first, each with the model's
            // text.
            if (i != at++ || t != model[i]) fuzz::broken("line " + std::to_string(i) + " reads otherwise");
          });
          for (std::uint64_t i = first; i < std::min<std::uint64_t>(first + count, model.size()); ++i) bytes += model[i].size();
          if (at != std::min<std::uint64_t>(first + count, model.size())) fuzz::broken("forEach left lines out");
          if (store.textBytes(first, count) != bytes) fuzz::broken("textBytes");
          break;
        }
      }
      // The size is checked after every step, not only at the end.
      if (store.size() != model.size()) fuzz::broken("the store's size");
    }
    std::vector<std::string> all;
    store.forEach(0, store.size(), [&](std::uint64_t, std::string_view t) { all.emplace_back(t); });
    if (all != model) fuzz::broken("the store's lines differ from what went in");
  }
  // Held snapshots are dropped only after the store is gone. The folder is judged empty only once
  // nothing from this run refers to it.
  held.clear();
  std::error_code ec;
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec)) fuzz::broken("a scratch file outlived its store");
  return 0;
}
