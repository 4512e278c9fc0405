// The serial file: its text reads as a number exactly when it holds decimal digits and then
// only line ends and blanks; a run takes its numbers from that number without passing the
// largest one there is, refuses a first number of its own beside it, and gives back only
// numbers it took.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>

#include "cli/serial_file.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;

namespace {

// What the file's text means, said plainly.
std::optional<std::uint64_t> expected(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || text.find_first_not_of("\r\n ", digits) != std::string::npos) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;  // past the largest number
    v = v * 10 + d;
  }
  return v;
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const std::string& folder() {
  static const std::string dir = [] {
    // In memory where there is such a folder: every input writes the file a few times.
    char shm[] = "/dev/shm/quillet-serialfuzz-XXXXXX";
    char tmp[] = "/tmp/quillet-serialfuzz-XXXXXX";
    char* name = mkdtemp(shm) ? shm : mkdtemp(tmp);
    if (!name) fuzz::broken("no temporary folder");
    return std::string(name);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  // A step of 1 ... 2^56 (a large one reaches the top quickly), 1 ... 8 chips, which verified.
  std::uint64_t step = 0;
  for (int i = 0; i < 7; ++i) step = step << 8 | static_cast<std::uint64_t>(choose.pick(256));
  step = step % (1ull << 56) + 1;
  const std::size_t count = static_cast<std::size_t>(choose.pick(8)) + 1;
  const int verifiedBits = choose.pick(256);
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto want = text.size() < 64 ? expected(text) : std::nullopt;
  if (text.size() < 64 && cli::parseSerialText(text) != want) fuzz::broken("the text reads as another number");

  const std::string path = folder() + "/serial.txt";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const auto number = cli::serialFileNumber(path);
  if (!number) {
    if (want) fuzz::broken("a file with a number did not read");
    return 0;
  }
  if (*number != want) fuzz::broken("the file reads as another number");
  if (!want) fuzz::broken("a file without a number read as one");

  // A first number of the run's own beside the file's: refused, the file as it was.
  const auto conflict = cli::reserveSerials(path, 1, step, count);
  const auto* refused = conflict ? std::get_if<cli::SerialStartConflict>(&*conflict) : nullptr;
  if (!refused) fuzz::broken("--serial-start was taken beside the file's number");
  else if (refused->held != *want) fuzz::broken("the conflict names another number");
  if (contents(path) != text) fuzz::broken("a refused start changed the file");

  const bool room = step <= (UINT64_MAX - *want) / count;
  const auto reserved = cli::reserveSerials(path, std::nullopt, step, count);
  if (!reserved) {
    if (room) fuzz::broken("numbers that fit were refused");
    if (contents(path) != text) fuzz::broken("a refused run changed the file");
    return 0;
  }
  if (!std::holds_alternative<cli::SerialBlock>(*reserved)) fuzz::broken("a run without a first number was refused");
  const cli::SerialBlock block = std::get<cli::SerialBlock>(*reserved);
  if (!room) fuzz::broken("numbers past the largest one were handed out");
  if (block.first != *want) fuzz::broken("the run did not start at the file's number");
  if (contents(path) != std::to_string(block.end()) + "\n") fuzz::broken("the file does not hold the number after the run");

  std::vector<bool> verified;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    verified.push_back((verifiedBits >> i & 1) != 0);
    if (verified.back()) used = i + 1;
  }
  const auto settled = cli::settleSerials(path, block, verified);
  if (!settled) fuzz::broken("the numbers could not be settled");
  const std::uint64_t next = *settled;
  if (next != block.at(used)) fuzz::broken("the numbers given back are not those after the last verified chip");
  if (contents(path) != std::to_string(next) + "\n") fuzz::broken("the file does not hold the next number");
  return 0;
}
