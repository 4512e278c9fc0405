// quillet-cli's image commands, erase and blank check, checksums and the list of differences:
// the real program, against the real tessaly-sim where a device is needed, checked against
// other tools (Python's zlib and hashlib, objcopy, hexdump) where they are installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_commands.h"
#include "image/compare.h"
#include "image/image_file.h"
#include "tests/cli_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Runs the command through the shell and collects everything it writes to stdout. It returns
// nullopt if the pipe cannot be opened or the command exits with a nonzero status, so output from
// a failing command is never returned.
std::optional<std::string> commandOutput(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  // fread returns 0 at end of stream, which ends the loop. Each chunk is appended with its real
  // length, so binary output and output without a newline are kept whole.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives the command's wait status, and only a zero status counts as success.
  return pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

// Asks the shell's `command -v` whether the program can be found, and discards its output. Tests
// use this to skip the comparisons that need outside tools.
bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Both sums are kept as hex text so they can be compared directly with the strings in the CLI's
// JSON.
struct Sums {
  std::string crc32, sha256;
};
// A file's CRC-32 and SHA-256 as Python's zlib and hashlib compute them.
std::optional<Sums> pythonSums(const std::string& path) {
  // Python prints the CRC-32 as eight zero-padded lowercase hex digits and the SHA-256 as 64
  // lowercase hex digits, separated by a space. Its stderr is discarded.
  const auto out = commandOutput(
      "python3 -c 'import sys, zlib, hashlib; d = open(sys.argv[1], \"rb\").read(); "
      "print(\"%08x %s\" % (zlib.crc32(d), hashlib.sha256(d).hexdigest()))' '" + path + "' 2>/dev/null");
  // A good answer is exactly 74 characters: 8 digits, a space, 64 digits and print's newline.
  // Anything else, such as no python3 or an error, gives nullopt instead of partly parsed sums.
  if (!out || out->size() != 8 + 1 + 64 + 1) return std::nullopt;
  return Sums{out->substr(0, 8), out->substr(9, 64)};
}

// Formats a byte as two uppercase hex digits, for example 10 gives "0A", which is how the CLI
// prints byte values in its messages.
std::string hex2(int b) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", b);
  return t;
}

// Each test gets its own runtime directory and a temporary directory for the files it writes.
class ImageCli : public ::testing::Test {
 protected:
  // Writes the bytes under the temporary directory and returns the full path. Reusing a name
  // overwrites the earlier file.
  std::string file(const std::string& name, const Bytes& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
  }
  // A failed sum is recorded as a test failure, but the test goes on with empty strings, so the
  // checksum comparisons that follow fail visibly.
  Sums sumsOf(const std::string& path) {
    const auto s = pythonSums(path);
    if (!s) ADD_FAILURE() << "python3 could not sum " << path;
    return s.value_or(Sums{});
  }

  TempRuntimeDir runtime;
  TempDir dir;
};

using ImageCommands = ImageCli;

// Writing, reading and verifying a 2048-byte image on the simulated 24c16 must all report the same
// CRC-32 and SHA-256 that Python computes for the source file.
TEST_F(ImageCli, ChipCommandsCarryTheImagesChecksums) {
  if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
  SimProcess sim;
  // ASSERT stops the test at once if the simulator announced nothing, before any command is run
  // against it.
  ASSERT_FALSE(sim.announced().empty());
  const std::string in = file("in.bin", pattern(2048, 5));
  const Sums want = sumsOf(in);

  // With --json the result goes to stdout as JSON. A write that verifies cleanly reports same as
  // true and an empty differences array.
  const CliResult write = runCli(on(sim, {"chip", "write", "-m", "24c16", in, "--json"}));
  EXPECT_EQ(write.code, cli::kOk) << write.err;
  const Json w = Json::parse(write.out);
  EXPECT_EQ(w["bytes"], 2048);
  EXPECT_EQ(w["crc32"], want.crc32);
  EXPECT_EQ(w["sha256"], want.sha256);
  EXPECT_EQ(w["same"], true);
  EXPECT_EQ(w["differences"], Json::array());

  // The read covers the whole chip, so its checksums match the source file only because the write
  // stored every byte of it.
  const CliResult read = runCli(on(sim, {"chip", "read", "-m", "24c16", "-o", dir.file("out.bin"), "--json"}));
  EXPECT_EQ(read.code, cli::kOk) << read.err;
  const Json r = Json::parse(read.out);
  EXPECT_EQ(r["crc32"], want.crc32);
  EXPECT_EQ(r["sha256"], want.sha256);

  // Without --json, the summary line on stderr.
  const CliResult verify = runCli(on(sim, {"chip", "verify", "-m", "24c16", in}));
  EXPECT_EQ(verify.code, cli::kOk) << verify.err;
  EXPECT_EQ(verify.out, "");
  // The summary is the last line on stderr and uses Python's lowercase hex.
  EXPECT_THAT(lines(verify.err).back(), "2048 bytes, CRC-32 " + want.crc32 + ", SHA-256 " + want.sha256);
}

// A written chip is not blank; the erase makes it so, and is on the wire exactly what writing
// an all-0xFF file and verifying it is.
TEST_F(ImageCli, EraseAndBlankCheckOnTheSimulator) {
  // used counts the bytes that are not 0xFF, which is the count blank check reports as not blank.
  const Bytes image = pattern(2048);
  const auto used = 2048 - std::count(image.begin(), image.end(), std::uint8_t{0xFF});
  {
    SimProcess sim;
    ASSERT_FALSE(sim.announced().empty());
    ASSERT_EQ(runCli(on(sim, {"-q", "chip", "write", "-m", "24c16", file("in.bin", image)})).code, cli::kOk);
    // Blank check on the written chip must fail with kMismatch. The expected message puts the
    // first non-blank byte at 0x0000, so it relies on image[0] not being 0xFF.
    const CliResult full = runCli(on(sim, {"chip", "blank-check", "-m", "24c16"}));
    EXPECT_EQ(full.code, cli::kMismatch);
    EXPECT_THAT(full.err, HasSubstr("Blank checking...\nNot blank: " + std::to_string(used) +
                                    " bytes, first at 0x0000 (" + hex2(image[0]) + ")\n"));
    const CliResult erased = runCli(on(sim, {"chip", "erase", "-m", "24c16"}));
    EXPECT_EQ(erased.code, cli::kOk) << erased.err;
    // Erase reports like a write: connection lines, progress, a throughput line and the checksum
    // line of 2048 bytes of 0xFF.
    EXPECT_THAT(lines(erased.err), ElementsAre("Connecting...", "Connected.", "Version: eee 2.0",
                                               "Serial number: 305419896", "Erasing...", "Erased.",
                                               ::testing::MatchesRegex("2048 bytes in [0-9.]+ s \\([0-9.]+ [kM]?B/s\\)"),
                                               cli::checksumLine(Bytes(2048, 0xFF))));
    // Reading back confirms that every byte really became 0xFF.
    ASSERT_EQ(runCli(on(sim, {"-q", "chip", "read", "-m", "24c16", "-o", dir.file("out.bin")})).code, cli::kOk);
    EXPECT_EQ(readFile(dir.file("out.bin")), Bytes(2048, 0xFF));
  }
  // Runs one quiet command against a fresh simulator that records its wire traffic in the named
  // file. The simulator goes out of scope before the log is opened.
  const auto wireOf = [&](const std::vector<std::string>& args, const std::string& name) {
    const std::string log = dir.file(name);
    {
      SimProcess sim({"--wire-log", log});
      EXPECT_EQ(runCli(on(sim, args)).code, cli::kOk);
    }
    std::ifstream f(log);
    return lines(std::string(std::istreambuf_iterator<char>(f), {}));
  };
  const auto erase = wireOf({"-q", "chip", "erase", "-m", "24c16"}, "erase.log");
  const auto write = wireOf({"-q", "chip", "write", "-m", "24c16", file("ff.bin", Bytes(2048, 0xFF))}, "write.log");
  // Requiring more than 16 lines stops two empty or near-empty logs from passing as equal.
  ASSERT_GT(erase.size(), 16u);
  EXPECT_EQ(erase, write);
}

// An erase of a written 24c02 leaves it blank. A faulty cell makes the erase fail its read back,
// and a device error during the erase is reported like a write error.
TEST_F(ImageCli, BlankCheckAfterEraseAndEraseOfAWeakCell) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "write", "-m", "24c02", file("in.bin", pattern(256))})).code, cli::kOk);
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "erase", "-m", "24c02"})).code, cli::kOk);
  // A passing blank check gives blank true, not_blank 0, first as null and the device size in
  // bytes.
  const CliResult blank = runCli(on(sim, {"chip", "blank-check", "-m", "24c02", "--json"}));
  EXPECT_EQ(blank.code, cli::kOk) << blank.err;
  EXPECT_THAT(blank.err, HasSubstr("Blank checking...\nBlank.\n"));
  const Json b = Json::parse(blank.out);
  EXPECT_EQ(b["blank"], true);
  EXPECT_EQ(b["not_blank"], 0);
  EXPECT_EQ(b["first"], nullptr);
  EXPECT_EQ(b["bytes"], 256);

  // A cell that flips on every write: the erase's read back fails it (exit 5, as a verify).
  SimProcess weak({"--chip-fault", "1F0"});
  ASSERT_FALSE(weak.announced().empty());
  const CliResult quiet = runCli(on(weak, {"-q", "chip", "erase", "-m", "24c16"}));
  EXPECT_EQ(quiet.code, cli::kMismatch);
  // FE is the value read back at 0x01F0 where 0xFF was written.
  EXPECT_EQ(quiet.err, "Not blank: 1 byte, first at 0x01F0 (FE)\n");  // shown although quiet
  // The erase's JSON carries the same fields as blank check, and first is given as a plain number
  // here: 0x1F0 is 496.
  const CliResult json = runCli(on(weak, {"chip", "erase", "-m", "24c16", "--json"}));
  EXPECT_EQ(json.code, cli::kMismatch);
  const Json e = Json::parse(json.out);
  EXPECT_EQ(e["blank"], false);
  EXPECT_EQ(e["not_blank"], 1);
  EXPECT_EQ(e["first"], 0x1F0);
  // The same device errors as a write, with the meaning of the step that failed.
  SimProcess refusing({"--bad-check", "CHIP_WRITE"});
  ASSERT_FALSE(refusing.announced().empty());
  // kDevice, not kMismatch, because the device refused the step rather than storing different
  // bytes.
  const CliResult failed = runCli(on(refusing, {"chip", "erase", "-m", "24c02"}));
  EXPECT_EQ(failed.code, cli::kDevice);
  EXPECT_THAT(failed.err, HasSubstr("Error: 3 (no valid reply to a block write)\n"));
}

// 20 differing bytes: the first 16 are listed (or --max-diffs of them), then how many more;
// --json gives all of them. The emulator's compare lists them the same way.
TEST_F(ImageCli, VerifyAndCompareListTheFirstDifferences) {
  SimProcess sim;
  ASSERT_FALSE(sim.announced().empty());
  // The bytes at 0x03, 0x43, and so on up to 0x4C3 (0x40 * 19 + 3) are each XORed with 0x5A. A
  // nonzero XOR always changes a byte, so exactly 20 bytes differ.
  const Bytes image = pattern(2048, 9);
  const std::string in = file("in.bin", image);
  Bytes other = image;
  for (std::size_t k = 0; k < 20; ++k) other[0x40 * k + 3] ^= 0x5A;
  const std::string changed = file("changed.bin", other);
  // Builds the listing expected for the first n differences: the address, the file's byte, the
  // side's name and the device's byte, then a line with how many are left. For n = 16 that line
  // says "and 4 more".
  const auto listed = [&](std::size_t n, const char* side) {
    std::vector<std::string> l;
    for (std::size_t k = 0; k < n; ++k) {
      char t[64];
      std::snprintf(t, sizeof t, "  0x%04zX  file %02X  %s %02X", 0x40 * k + 3, other[0x40 * k + 3], side,
                    image[0x40 * k + 3]);
      l.push_back(t);
    }
    l.push_back("  ... and " + std::to_string(20 - n) + " more (--max-diffs N shows more, --json all)");
    return l;
  };
  // Returns up to n lines following the first line that begins with the given text, clamped to the
  // lines that exist. It returns an empty list if no line begins that way, so a missing header
  // fails the comparison.
  const auto after = [](const std::vector<std::string>& all, const std::string& first, std::size_t n) {
    const auto at = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(first); });
    return at == all.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, at + 1 + std::min<std::ptrdiff_t>(n, all.end() - at - 1));
  };
  ASSERT_EQ(runCli(on(sim, {"-q", "chip", "write", "-m", "24c16", in})).code, cli::kOk);

  const CliResult byDefault = runCli(on(sim, {"chip", "verify", "-m", "24c16", changed}));
  EXPECT_EQ(byDefault.code, cli::kMismatch);
  // 17 lines means the 16 listed differences plus the "and 4 more" line.
  EXPECT_EQ(after(lines(byDefault.err), "Differs: 20 bytes in 0x0000-0x07FF, first at 0x0003", 17), listed(16, "chip"));
  const CliResult two = runCli(on(sim, {"chip", "verify", "-m", "24c16", changed, "--max-diffs", "2"}));
  // --max-diffs 2 lists two differences, then "and 18 more".
  EXPECT_EQ(after(lines(two.err), "Differs: 20 bytes", 3), listed(2, "chip"));

  // JSON lists all 20 differences whatever the display limit, each with its address and both byte
  // values.
  const CliResult json = runCli(on(sim, {"chip", "verify", "-m", "24c16", changed, "--json"}));
  EXPECT_EQ(json.code, cli::kMismatch);
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["same"], false);
  EXPECT_EQ(doc["differing"], 20);
  ASSERT_EQ(doc["differences"].size(), 20u);
  for (std::size_t k = 0; k < 20; ++k)
    EXPECT_EQ(doc["differences"][k],
              (Json{{"address", 0x40 * k + 3}, {"file", other[0x40 * k + 3]}, {"chip", image[0x40 * k + 3]}}));

  // The emulator holds the original image, so compare reports the same 20 differences, with
  // "emulator" as the device side.
  ASSERT_EQ(runCli(on(sim, {"-q", "emu", "upload", in})).code, cli::kOk);
  const CliResult compared = runCli(on(sim, {"emu", "compare", changed, "--max-diffs", "1"}));
  EXPECT_EQ(compared.code, cli::kMismatch);
  EXPECT_EQ(after(lines(compared.err), "Differs: 20 bytes in 0x0000-0x07FF", 2), listed(1, "emulator"));
  const CliResult same = runCli(on(sim, {"emu", "compare", in, "--json"}));
  EXPECT_EQ(same.code, cli::kOk) << same.err;
  EXPECT_EQ(Json::parse(same.out)["same"], true);
  // A missing input file exits with kFile.
  EXPECT_EQ(runCli(on(sim, {"emu", "compare", dir.file("missing.bin")})).code, cli::kFile);
}

// BIN -> HEX -> BIN and BIN -> S-record -> BIN give the bytes back, and objcopy reads the
// records written to the same bytes: a small image and the largest, which needs the 64 KiB
// records of both formats.
TEST_F(ImageCommands, ConvertRoundTripsAgreeWithObjcopy) {
  // objcopy is looked up once. Every round trip runs without it, and only the cross-check is
  // skipped.
  const bool objcopy = installed("objcopy");
  // 300 bytes stays below 64 KiB. kMaxImage goes past it and so needs the extended address
  // records.
  for (const std::size_t size : {std::size_t{300}, cli::kMaxImage}) {
    const Bytes image = pattern(size, 11);
    const std::string bin = file("in.bin", image);
    for (const char* ext : {"hex", "s19"}) {
      const std::string records = dir.file(std::string("image.") + ext);
      const std::string back = dir.file("back.bin");
      // The output format comes from the destination's extension, .hex or .s19.
      const CliResult there = runCli({"image", "convert", bin, records});
      ASSERT_EQ(there.code, cli::kOk) << there.err;
      const CliResult again = runCli({"-q", "image", "convert", records, back});
      ASSERT_EQ(again.code, cli::kOk) << again.err;
      // With -q a successful convert writes nothing at all to stderr.
      EXPECT_EQ(again.err, "");
      EXPECT_EQ(readFile(back), image) << size << " " << ext;
      // "-" is the standard output, as -o - elsewhere.
      const CliResult piped = runCli({"-q", "image", "convert", bin, "-", "--to", ext});
      ASSERT_EQ(piped.code, cli::kOk) << piped.err;
      EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), readFile(records)) << size << " " << ext;
      if (!objcopy) continue;
      // These are objcopy's names for the Intel HEX and S-record input formats.
      const std::string input = std::string(ext) == "hex" ? "ihex" : "srec";
      // objcopy -O binary writes the bytes from the lowest address onward. The records start at
      // address 0, so its output should equal the image.
      ASSERT_EQ(std::system(("objcopy -I " + input + " -O binary '" + records + "' '" + dir.file("objcopy.bin") + "'").c_str()), 0);
      EXPECT_EQ(readFile(dir.file("objcopy.bin")), image) << size << " " << ext;
    }
  }
  // --to names the format where the name does not; --swap16 swaps once, on the way in.
  const Bytes image = pattern(64);
  // .txt is not a known extension, so --to srec picks the format. --swap16 swaps the bytes before
  // the records are written.
  ASSERT_EQ(runCli({"-q", "image", "convert", file("w.bin", image), dir.file("w.txt"), "--to", "srec", "--swap16"}).code,
            cli::kOk);
  Bytes swapped = image;
  image::swap16(swapped.data(), swapped.size());
  // The buffer is larger than the image, and it is shrunk afterwards to the count that was read.
  Bytes read(256);
  // The format is given explicitly because .txt would otherwise be read as raw bytes. Reading does
  // not swap, so a single swap shows up as the swapped bytes.
  read.resize(image::readImageFile(dir.file("w.txt"), read.data(), read.size(), image::Format::SRecord));
  EXPECT_EQ(read, swapped);
  // The skip comes last so the checks that need no objcopy still run, while the result still shows
  // the cross-check was not done.
  if (!objcopy) GTEST_SKIP() << "objcopy is not installed: the round trips were checked without it";
}

TEST_F(ImageCommands, DiffExitCodesAndOutput) {
  Bytes a = pattern(256);
  Bytes b = a;
  // XOR with 0xFF always changes the byte, so a and b differ in exactly one byte, at 0x10.
  b[0x10] = static_cast<std::uint8_t>(a[0x10] ^ 0xFF);
  Bytes longer = a;
  // The two extra bytes lie past the end of a, and the diff shows a's side as "--".
  longer.insert(longer.end(), {0x01, 0x02});
  const std::string fa = file("a.bin", a), fb = file("b.bin", b), fl = file("long.bin", longer);
  // One byte over kMaxImage. The expected message names 131072 as the largest image.
  const std::string big = file("big.bin", Bytes(cli::kMaxImage + 1, 0x00));
  // A single record whose checksum byte does not match the record, as the expected message states.
  std::ofstream(dir.file("bad.hex")) << ":0100000000FE\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  // Differences go to stdout and the summary to stderr. With -q, given before or after the
  // subcommand, only the count goes to stdout.
  const Case cases[] = {
      {{"image", "diff", fa, fa}, cli::kOk, "", "Same.\n"},
      {{"image", "diff", fa, fb}, cli::kMismatch, "0x0010  " + hex2(a[0x10]) + " " + hex2(b[0x10]) + "\n",
       "Differs: 1 byte, first at 0x0010.\n"},
      {{"image", "diff", fa, fl}, cli::kMismatch, "0x0100  -- 01\n0x0101  -- 02\n",
       "Sizes differ: " + fa + " has 256 bytes, " + fl + " has 258.\nDiffers: 2 bytes, first at 0x0100.\n"},
      {{"-q", "image", "diff", fa, fl}, cli::kMismatch, "2\n", ""},
      {{"image", "diff", fa, fa, "-q"}, cli::kOk, "0\n", ""},
      {{"image", "diff", fa, dir.file("missing.bin")}, cli::kFile, "", "Cannot open file"},
      {{"image", "diff", fa, big}, cli::kFile, "",
       "Cannot read file \"" + big + "\". It holds more than 131072 bytes, the largest image Quillet handles.\n"},
      {{"image", "diff", dir.file("bad.hex"), fa}, cli::kFile, "", "Line 1: wrong checksum"},
  };
  // File errors are matched by substring because their messages go on past the fixed prefix.
  for (const auto& c : cases) {
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.code == cli::kFile) {
      EXPECT_THAT(r.err, HasSubstr(c.err));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // JSON names the two sides "a" and "b" and gives both sizes.
  const CliResult json = runCli({"image", "diff", fa, fb, "--json"});
  EXPECT_EQ(json.code, cli::kMismatch);
  EXPECT_EQ(Json::parse(json.out),
            (Json{{"same", false},
                  {"differing", 1},
                  {"sizes", {256, 256}},
                  {"differences", {{{"address", 0x10}, {"a", a[0x10]}, {"b", b[0x10]}}}}}));
}

TEST_F(ImageCommands, DumpOfASmallFile) {
  Bytes bytes;
  // 16 text bytes, 48 zeros and 3 more make 67 bytes, so the closing offset line is 00000043.
  for (char ch : std::string("Hello, Quillet!\n")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.insert(bytes.end(), 48, 0x00);
  bytes.insert(bytes.end(), {0x7F, 0x80, 0xFF});
  const std::string path = file("small.bin", bytes);

  const CliResult dump = runCli({"image", "dump", path});
  EXPECT_EQ(dump.code, cli::kOk);
  // This is hexdump -C style. Rows 0x20 and 0x30 repeat row 0x10, so they collapse into one "*"
  // line, and the short last row is padded so its text column lines up.
  EXPECT_EQ(dump.out,
            "00000000  48 65 6c 6c 6f 2c 20 51  75 69 6c 6c 65 74 21 0a  |Hello, Quillet!.|\n"
            "00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "*\n"
            "00000040  7f 80 ff                                          |...|\n"
            "00000043\n");
  // Compared with the real hexdump only when it is installed. Otherwise the literal above stands
  // alone.
  if (installed("hexdump")) {
    EXPECT_EQ(dump.out, commandOutput("hexdump -C '" + path + "'"));
  }

  // --all turns off the "*" collapsing. With --swap16, the file bytes 48 65 show as 6548 and the
  // text column shows the swapped bytes. The odd last byte ff, which swap16 leaves in place, is
  // padded with dots.
  const CliResult words = runCli({"image", "dump", path, "--words", "--swap16", "--all"});
  EXPECT_EQ(words.code, cli::kOk);
  EXPECT_EQ(words.out,
            "00000000  6548 6c6c 2c6f 5120  6975 6c6c 7465 0a21  |eHll,oQ iullte.!|\n"
            "00000010  0000 0000 0000 0000  0000 0000 0000 0000  |................|\n"
            "00000020  0000 0000 0000 0000  0000 0000 0000 0000  |................|\n"
            "00000030  0000 0000 0000 0000  0000 0000 0000 0000  |................|\n"
            "00000040  807f ff..                                 |...|\n"
            "00000043\n");
}

TEST_F(ImageCommands, InfoGivesSizeChecksumsAndSpans) {
  // 0xFF, data with no 0xFF in it, then an erased tail.
  Bytes image(16, 0xFF);
  // i * 7 for i below 32 runs from 0 to 217 and is never 0xFF, so the data span is exactly offsets
  // 16 to 47.
  for (int i = 0; i < 32; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
  image.insert(image.end(), 16, 0xFF);
  // sum8 and sum16 are the low 8 and 16 bits of the plain byte sum.
  unsigned sum = 0;
  for (auto v : image) sum += v;
  const std::string path = file("image.bin", image);
  // info reads the HEX copy, so the reported format is ihex while the bytes stay the same.
  ASSERT_EQ(runCli({"-q", "image", "convert", path, dir.file("image.hex")}).code, cli::kOk);

  const CliResult json = runCli({"image", "info", dir.file("image.hex"), "--json"});
  EXPECT_EQ(json.code, cli::kOk) << json.err;
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["format"], "ihex");
  EXPECT_EQ(doc["bytes"], 64);
  EXPECT_EQ(doc["sum8"], sum & 0xFF);
  EXPECT_EQ(doc["sum16"], sum & 0xFFFF);
  EXPECT_EQ(doc["data"], (Json{{"first", 16}, {"last", 47}, {"bytes", 32}}));
  // erased counts every 0xFF byte (16 at the head and 16 at the tail), while tail covers only the
  // trailing run, 48 to 63.
  EXPECT_EQ(doc["erased"], (Json{{"bytes", 32}, {"tail", {{"first", 48}, {"last", 63}}}}));
  // The Python comparison is optional here and does not skip the test.
  if (const auto want = pythonSums(path)) {
    EXPECT_EQ(doc["crc32"], want->crc32);
    EXPECT_EQ(doc["sha256"], want->sha256);
  }

  const CliResult text = runCli({"image", "info", path});
  EXPECT_EQ(text.code, cli::kOk);
  EXPECT_THAT(text.out, HasSubstr("Format:   BIN\nSize:     64 bytes (0x0040)\n"));
  EXPECT_THAT(text.out, HasSubstr("Data:     0x0010-0x002F, 32 bytes other than 0xFF\n"
                                  "0xFF:     32 bytes, 0x0030-0x003F at the end\n"));
  // 100 bytes of 0xFF are all tail, 0x0000 to 0x0063, and there is no data span.
  const CliResult erased = runCli({"image", "info", file("ff.bin", Bytes(100, 0xFF))});
  EXPECT_THAT(erased.out, HasSubstr("Data:     none (every byte is 0xFF)\n0xFF:     100 bytes, 0x0000-0x0063 at the end\n"));
}

}  // namespace
}  // namespace quillet::testing
