// Several ports at once: serial number formats and the patching, the serial file under its
// lock, the production log's line, and quillet-cli against four real tessaly-sim processes
// (one with a weak cell, Ctrl+C in mid-write, two of them behind ser2net).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <variant>

#include "cli/commands.h"
#include "cli/multi_port.h"
#include "cli/production_log.h"
#include "cli/serial_file.h"
#include "cli/serial_patch.h"
#include "device/error.h"
#include "tests/cli_process.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// Each case pairs a format name and a number with the bytes encodeSerial must lay out and the text
// serialText must show. For example, le32 with 1000 (0x3E8) gives E8 03 00 00 and be32 gives the
// reverse. ascii:N pads the decimal digits with leading zeros to N bytes. For mac, the named bytes
// come first and the number fills the rest of six bytes, high byte first: 02:00:00 leaves three
// bytes, so 1000 becomes 00 03 E8. The text is the six bytes in upper-case hex, joined by colons.
TEST(SerialFormat, LaysOutEachNumberAsNamed) {
  struct Case {
    const char* format;
    std::uint64_t value;
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {"le32", 1000, {0xE8, 0x03, 0x00, 0x00}, "1000"},
      {"be32", 1000, {0x00, 0x00, 0x03, 0xE8}, "1000"},
      {"le16", 0xBEEF, {0xEF, 0xBE}, "48879"},
      {"be16", 0xBEEF, {0xBE, 0xEF}, "48879"},
      {"ascii:8", 1234, {'0', '0', '0', '0', '1', '2', '3', '4'}, "1234"},
      {"ascii:1", 7, {'7'}, "7"},
      {"mac:02:00:00", 1000, {0x02, 0x00, 0x00, 0x00, 0x03, 0xE8}, "02:00:00:00:03:E8"},
      {"mac:aa:bb:cc:dd:ee", 0xFF, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, "AA:BB:CC:DD:EE:FF"},
  };
  for (const auto& c : cases) {
    const auto f = cli::parseSerialFormat(c.format);
    // An assertion rather than an expectation, because the two lines below dereference the parsed
    // format.
    ASSERT_TRUE(f) << c.format;
    EXPECT_EQ(cli::encodeSerial(*f, c.value), c.bytes) << c.format;
    EXPECT_EQ(cli::serialText(*f, c.value), c.text) << c.format;
  }
}

TEST(SerialFormat, RefusesBadNamesAndNumbersThatDoNotFit) {
  // Refused names include an unknown width (le24), ascii widths outside 1..20 or not a number, a
  // mac prefix with nothing after the colon, one of six bytes that leaves no room for the number,
  // a single hex digit, non-hex bytes, and upper-case LE32, since names match only as written.
  for (const char* bad : {"", "le24", "ascii:", "ascii:0", "ascii:21", "ascii:x", "mac:", "mac:02:00:00:00:00:00",
                          "mac:2:00", "mac:02:", "mac:zz", "LE32"})
    EXPECT_FALSE(cli::parseSerialFormat(bad)) << bad;
  // Numbers too large for their room are refused. le16 tops out at 0xFFFF. ascii:3 holds at most
  // 999. A five-byte mac prefix leaves one byte, so 256 does not fit. le32 stops one below
  // 0x100000000.
  EXPECT_FALSE(cli::encodeSerial(*cli::parseSerialFormat("le16"), 0x10000));
  EXPECT_FALSE(cli::encodeSerial(*cli::parseSerialFormat("ascii:3"), 1000));
  EXPECT_FALSE(cli::encodeSerial(*cli::parseSerialFormat("mac:02:00:00:00:00"), 256));
  EXPECT_FALSE(cli::encodeSerial(*cli::parseSerialFormat("le32"), 0x100000000ull));
}

// patchSerial takes the image, the offset, the format, the number and the chip's size in bytes;
// the last argument bounds where a number may land.
TEST(SerialPatch, PatchesInsideTheChipOnlyAndGrowsAShortImageWithFF) {
  const auto le32 = *cli::parseSerialFormat("le32");
  Bytes image(8, 0x11);
  // 0x04030201 in le32 lands at offsets 2..5 as 01 02 03 04; the bytes around it keep their 0x11.
  ASSERT_TRUE(cli::patchSerial(image, 2, le32, 0x04030201, 256));
  EXPECT_EQ(image, (Bytes{0x11, 0x11, 0x01, 0x02, 0x03, 0x04, 0x11, 0x11}));
  Bytes shortImage(2, 0x22);
  // The two-byte image is grown to offset 4 plus the four number bytes, which is eight bytes.
  // Offsets 2 and 3, which the image never had, are filled with 0xFF.
  ASSERT_TRUE(cli::patchSerial(shortImage, 4, le32, 1, 256));
  EXPECT_EQ(shortImage, (Bytes{0x22, 0x22, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}));
  Bytes edge(256, 0);
  // 252 + 4 = 256 ends exactly at the chip's end and is taken. At 253 the last byte would be the
  // 257th, so it is refused, as is 1000.
  EXPECT_TRUE(cli::patchSerial(edge, 252, le32, 1, 256));
  EXPECT_FALSE(cli::patchSerial(edge, 253, le32, 1, 256));
  EXPECT_FALSE(cli::patchSerial(edge, 1000, le32, 1, 256));
}

// Reads a whole file as text, so the serial file's exact contents can be compared.
std::string text(const std::string& path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The block a reservation took (none, and the test fails, when it took none).
cli::SerialBlock blockOf(const device::Result<cli::SerialReservation>& r) {
  // A reservation can fail outright, or succeed with a conflict in place of a block. The message
  // names which of the two happened. An empty block is returned so the caller can go on after the
  // recorded failure.
  const bool took = r.ok() && std::holds_alternative<cli::SerialBlock>(*r);
  EXPECT_TRUE(took) << (r.ok() ? "a conflict with --serial-start" : device::describe(r.error()));
  return took ? std::get<cli::SerialBlock>(*r) : cli::SerialBlock{};
}

TEST(SerialFile, GivesBackNumbersAfterTheLastVerifiedChipAndKeepsTheRest) {
  TempDir dir;
  const std::string file = dir.file("serial.txt");
  // A new file starts at --serial-start.
  const auto a = blockOf(cli::reserveSerials(file, 1000, 1, 4));
  EXPECT_EQ(a.first, 1000u);
  EXPECT_EQ(text(file), "1004\n");
  // Chip 1 failed between two verified ones: used up (skipped); chip 3 failed last: given back.
  EXPECT_EQ(*cli::settleSerials(file, a, {true, false, true, false}), 1003u);
  EXPECT_EQ(text(file), "1003\n");
  // serialUsedUp takes the block, a chip's index and the file's number now. 1001 is below 1003, so
  // it is used up; 1003 itself is not.
  EXPECT_TRUE(cli::serialUsedUp(a, 1, 1003));
  EXPECT_FALSE(cli::serialUsedUp(a, 3, 1003));
  // A first number asked for while the file holds one is refused, the file left as it was;
  // without one the file's number goes on, here in steps of 10.
  const auto conflict = cli::reserveSerials(file, 1, 10, 2);
  ASSERT_TRUE(conflict.ok()) << device::describe(conflict.error());
  ASSERT_TRUE(std::holds_alternative<cli::SerialStartConflict>(*conflict))
      << "--serial-start beside a serial file with a number was taken";
  EXPECT_EQ(std::get<cli::SerialStartConflict>(*conflict).held, 1003u);
  EXPECT_EQ(text(file), "1003\n");
  EXPECT_EQ(*cli::serialFileNumber(file), 1003u);
  // With no start given, the block begins at the file's 1003. Step 10 makes the second chip's
  // number 1003 + 10 = 1013.
  const auto b = blockOf(cli::reserveSerials(file, std::nullopt, 10, 2));
  EXPECT_EQ(b.first, 1003u);
  EXPECT_EQ(b.at(1), 1013u);
  // Another run took numbers after ours: nothing goes back.
  const auto c = blockOf(cli::reserveSerials(file, std::nullopt, 1, 1));
  // Both of b's chips failed, but c's numbers lie after them, so settling b returns nothing and
  // the file keeps c's end.
  EXPECT_EQ(*cli::settleSerials(file, b, {false, false}), c.end());
  // c is the last block and its only chip failed, so the file goes back to c's first number.
  EXPECT_EQ(*cli::settleSerials(file, c, {false}), c.first);
}

// Four threads each make 25 reservations of two numbers, which is 200 numbers in all. The multiset
// counts every number taken; the set of distinct ones must also hold 200, so no number was handed
// out twice.
TEST(SerialFile, ThreadsTakingNumbersAtOnceNeverShareOne) {
  TempDir dir;
  const std::string file = dir.file("serial.txt");
  std::mutex m;
  std::multiset<std::uint64_t> taken;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // reserveSerials runs outside the mutex, so only the serial file's own locking keeps the
        // threads apart. The mutex guards just the shared multiset.
        const auto b = blockOf(cli::reserveSerials(file, std::nullopt, 1, 2));
        std::lock_guard lock(m);
        taken.insert(b.at(0));
        taken.insert(b.at(1));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.size(), 200u);
  EXPECT_EQ(std::set<std::uint64_t>(taken.begin(), taken.end()).size(), 200u);
  // With no start and no file, the numbers began at 0, so after 200 of them the file holds 200.
  EXPECT_EQ(text(file), "200\n");
}

TEST(SerialFile, AFileWithoutANumberIsAnErrorAndStaysAsItWas) {
  TempDir dir;
  const std::string file = dir.file("serial.txt");
  std::ofstream(file) << "next: 12\n";
  // The file holds text that is not a lone decimal number. Even with a start given, this is
  // reported as an error with code FileWriteFailed, not as a conflict, and the file's text stays
  // as it was.
  const auto r = cli::reserveSerials(file, 0, 1, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, device::ErrorCode::FileWriteFailed);
  EXPECT_EQ(device::describe(r.error()), file + ": not a serial file (it should hold one decimal number)");
  EXPECT_EQ(text(file), "next: 12\n");
}

TEST(ProductionLog, OneLineOfJsonPerChipAppendedWhole) {
  TempDir dir;
  cli::ChipRecord r;
  r.time = "2024-05-01T12:00:00.000Z";
  r.port = "/dev/ttyUSB0";
  r.deviceSerial = 42;
  r.model = "24c02";
  r.operation = "write";
  r.imageSha256 = std::string(64, 'a');
  r.serial = "1000";
  r.result = "device-error";
  r.errorNumber = 3;
  r.error = "Error: 3 (no reply)";
  r.seconds = 0.12345;
  // logLine turns a record into one JSON object with no newline inside, so each chip takes exactly
  // one line of the log.
  const std::string line = cli::logLine(r);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The keys are snake_case, and seconds is cut to three decimals: 0.12345 becomes 0.123.
  // Comparing parsed JSON makes the order of keys and the spacing irrelevant.
  EXPECT_EQ(Json::parse(line), Json::parse(R"x({"time":"2024-05-01T12:00:00.000Z","port":"/dev/ttyUSB0","device_serial":42,
      "model":"24c02","operation":"write","image_sha256":")x" + std::string(64, 'a') + R"x(","serial":"1000",
      "result":"device-error","error_number":3,"error":"Error: 3 (no reply)","seconds":0.123})x"));
  // A UTC timestamp with milliseconds and a trailing Z, the same shape as the time field above.
  EXPECT_THAT(cli::utcNow(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
  // Many threads at once: every line whole.
  {
    // The inner scope ends the log's lifetime before the file is read back below.
    const auto log = cli::ProductionLog::open(dir.file("log.jsonl"));
    ASSERT_TRUE(log.ok()) << device::describe(log.error());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        cli::ChipRecord mine = r;
        mine.port = std::string(500, static_cast<char>('a' + t));
        for (int i = 0; i < 50; ++i) EXPECT_TRUE((*log)->append(mine).ok());
      });
    for (auto& t : threads) t.join();
  }
  const auto lines = testing::lines(text(dir.file("log.jsonl")));
  ASSERT_EQ(lines.size(), 200u);
  // Every one of the 200 lines must parse on its own and carry a port of exactly 500 characters.
  for (const auto& l : lines) EXPECT_EQ(Json::parse(l)["port"].get<std::string>().size(), 500u);
}

// What a serial file's text holds: one number and line ends, nothing more; a run that would
// pass the largest number is refused rather than coming round to 0.
TEST(SerialFile, HoldsOneNumberAndNothingElse) {
  TempDir dir;
  const std::string file = dir.file("serial.txt");
  struct Case {
    std::string text;
    std::optional<std::uint64_t> number;
  };
  // Trailing blanks, CRLF and empty lines after the number are accepted. A leading blank, a sign,
  // a second number, an empty file and anything past UINT64_MAX are refused. So is digit text
  // followed by junk or by a long run of newlines.
  const Case cases[] = {
      {"1000\n", 1000},
      {"1000", 1000},
      {"42 \r\n\n", 42},
      {"18446744073709551615\n", UINT64_MAX},
      // More than the first bytes of the file are read: text past them is no number.
      {"1000" + std::string(40, ' ') + "junk\n", std::nullopt},
      {"7" + std::string(70, '\n'), std::nullopt},
      {"18446744073709551616\n", std::nullopt},
      {"", std::nullopt},
      {" 5\n", std::nullopt},
      {"-1\n", std::nullopt},
      {"+1\n", std::nullopt},
      {"12 13\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // Binary mode and truncation write exactly the case's bytes, with no line-end translation and
    // nothing left from the case before.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    const auto number = cli::serialFileNumber(file);
    EXPECT_EQ(number.ok(), c.number.has_value()) << c.text;
    if (number.ok()) {
      EXPECT_EQ(*number, c.number) << c.text;
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "18446744073709551614\n";
  // The file holds UINT64_MAX − 1. Two numbers would be MAX − 1 and MAX, and the next number to
  // store would wrap round to 0, so the reservation is refused and the file is kept.
  const auto past = cli::reserveSerials(file, std::nullopt, 1, 2);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(device::describe(past.error()), file + ": 18446744073709551614 leaves no room for 2 more serial numbers");
  EXPECT_EQ(text(file), "18446744073709551614\n");
  // A single number still fits: it takes MAX − 1, and the block's end is exactly UINT64_MAX.
  EXPECT_EQ(blockOf(cli::reserveSerials(file, std::nullopt, 1, 1)).end(), UINT64_MAX);
}

// Four simulators, each with its own device serial number (1..4).
class MultiPort : public ::testing::Test {
 protected:
  // Starts one SimProcess per inner list, named tsim-a, tsim-b and so on, each with its own
  // --serial option followed by that list's extra options. An ASSERT here returns only from this
  // helper, not from the test that calls it.
  void start(const std::vector<std::vector<std::string>>& extra) {
    for (std::size_t i = 0; i < extra.size(); ++i) {
      std::vector<std::string> options = {"--name", "tsim-" + std::string(1, static_cast<char>('a' + i)), "--serial",
                                          "0" + std::to_string(i + 1) + "000000"};
      options.insert(options.end(), extra[i].begin(), extra[i].end());
      sims.push_back(std::make_unique<SimProcess>(options));
      ASSERT_FALSE(sims.back()->announced().empty());
    }
  }
  // Gives "-p" and the announced port of each simulator, in start order, for quillet-cli's
  // arguments.
  std::vector<std::string> allPorts() const {
    std::vector<std::string> args;
    for (const auto& s : sims) args.insert(args.end(), {"-p", s->announced()});
    return args;
  }
  static std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The top byte is widened to 32 bits before the 24-bit shift, so a byte of 0x80 or more is not
  // shifted into the sign bit of a promoted int.
  static std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  }

  // Members are destroyed in reverse order, so the simulator processes go before the directories
  // they may use.
  TempRuntimeDir runtime;
  TempDir dir;
  std::vector<std::unique_ptr<SimProcess>> sims;
};

TEST_F(MultiPort, FourChipsGetTheirOwnSerialNumbersAndAWeakCellFailsOnlyItsChip) {
  // The last chip has a weak cell at 0x1F: its number goes back to the serial file.
  start({{}, {}, {}, {"--chip-fault", "1F"}});
  Bytes image(256);
  // The pattern i*7+3 makes each byte differ from its neighbours, so a misplaced patch or skip
  // shows.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  writeFile(dir.file("in.bin"), image);
  // Writes the same image to all four ports. Each chip gets its own le32 serial number at 0x10,
  // counting from 1000, reserves them from a serial file, logs each chip, and prints JSON results
  // in port order.
  const CliResult write = runCli(cat(allPorts(), {"chip", "write", "-m", "24c02", dir.file("in.bin"), "--serial-at",
                                                  "0x10", "--serial-start", "1000", "--serial-file",
                                                  dir.file("serial.txt"), "--log", dir.file("prod.log"), "--json"}));
  // Three chips verify, but the weak cell makes the fourth a mismatch, and the run's exit code
  // reports it.
  EXPECT_EQ(write.code, cli::kMismatch) << write.err;
  const Json results = Json::parse(write.out);
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i]["port"], sims[i]->announced());
    EXPECT_EQ(results[i]["device_serial"], i + 1);
    EXPECT_EQ(results[i]["serial"], std::to_string(1000 + i));
    EXPECT_EQ(results[i]["result"], i < 3 ? "ok" : "mismatch");
  }
  // A difference is a finding, not an error: its text stands beside the entry's other fields.
  EXPECT_FALSE(results[3].contains("error"));
  EXPECT_THAT(results[3]["differs"].get<std::string>(), HasSubstr("Differs: 1 byte in 0x0000-0x00FF, first at 0x001F"));
  EXPECT_THAT(write.err, HasSubstr("tsim-d: mismatch, serial 1003: Differs: 1 byte in 0x0000-0x00FF, first at 0x001F"));
  EXPECT_THAT(write.err, HasSubstr("tsim-a: ok, serial 1000"));
  // Chip 3, which got 1003, failed last, so the file that held 1004 after the reservation goes
  // back to 1003.
  EXPECT_EQ(text(dir.file("serial.txt")), "1003\n");

  // The log's four lines may come in any order, so they are compared as a set of port, serial and
  // result.
  const auto log = lines(text(dir.file("prod.log")));
  ASSERT_EQ(log.size(), 4u);
  std::set<std::string> logged;
  for (const auto& l : log) {
    const Json j = Json::parse(l);
    logged.insert(j["port"].get<std::string>() + " " + j["serial"].get<std::string>() + " " + j["result"].get<std::string>());
    EXPECT_EQ(j["model"], "24c02");
    EXPECT_EQ(j["operation"], "write");
    EXPECT_EQ(j["image_sha256"].get<std::string>().size(), 64u);
  }
  EXPECT_EQ(logged, (std::set<std::string>{sims[0]->announced() + " 1000 ok", sims[1]->announced() + " 1001 ok",
                                           sims[2]->announced() + " 1002 ok", sims[3]->announced() + " 1003 mismatch"}));

  // Each chip holds the image with its own number, as a plain read of each shows; the ports
  // named as `ports` shows them.
  const CliResult read = runCli({"-p", "tsim-a", "-p", "tsim-b", "-p", "tsim-c", "-p", "tsim-d", "-q", "chip", "read",
                                 "-m", "24c02", "-o", dir.file("out-{port}.bin")});
  ASSERT_EQ(read.code, cli::kOk) << read.err;
  for (std::size_t i = 0; i < 4; ++i) {
    const Bytes chip = readFile(dir.file("out-tsim-" + std::string(1, static_cast<char>('a' + i)) + ".bin"));
    ASSERT_EQ(chip.size(), 256u);
    EXPECT_EQ(le32At(chip, 0x10), 1000 + i);
    Bytes expected = image;
    // The expected image is built with the same patchSerial. On the fourth chip bit 0 of 0x1F is
    // flipped, where the weak cell sits.
    cli::patchSerial(expected, 0x10, *cli::parseSerialFormat("le32"), 1000 + i, 256);
    if (i == 3) expected[0x1F] ^= 1;
    EXPECT_EQ(chip, expected);
  }
  // A fixed output name with several ports is refused before any port is opened, and so is one
  // session file for several devices.
  EXPECT_EQ(runCli(cat(allPorts(), {"chip", "read", "-m", "24c02", "-o", dir.file("one.bin")})).code, cli::kUsage);
  const CliResult recorded =
      runCli(cat(allPorts(), {"--record", dir.file("s.session"), "chip", "read", "-m", "24c02", "-o", dir.file("r-{port}.bin")}));
  EXPECT_EQ(recorded.code, cli::kUsage);
  EXPECT_THAT(recorded.err, HasSubstr("--record keeps the session of one port"));
}

// A device's error and a port that did not open: each port's entry carries the error object
// the one-port commands give, and the production log its number and meaning.
TEST_F(MultiPort, EachPortsErrorIsTheObjectOnePortGives) {
  // Only one simulator is started; its chip write fails a check. The second port given is a path
  // that does not exist.
  start({{"--bad-check", "CHIP_WRITE"}});
  const std::string missing = dir.file("no-such-port");
  const CliResult erase = runCli({"-p", sims[0]->announced(), "-p", missing, "chip", "erase", "-m", "24c02", "--json",
                                  "--log", dir.file("prod.log")});
  // The device error on the first port would be kDevice, but the run exits with kPort.
  EXPECT_EQ(erase.code, cli::kPort) << erase.err;  // the first failure in the exit codes' order
  const Json results = Json::parse(erase.out);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["result"], "device-error");
  EXPECT_EQ(results[0]["exit_code"], cli::kDevice);
  // The error object holds the code's name, number and meaning. For the missing port it also holds
  // the system's reason.
  EXPECT_EQ(results[0]["error"],
            (Json{{"name", "chip_block_no_reply"}, {"number", 3}, {"meaning", "no valid reply to a block write"}}));
  EXPECT_EQ(results[1]["result"], "port-error");
  EXPECT_EQ(results[1]["exit_code"], cli::kPort);
  EXPECT_EQ(results[1]["error"], (Json{{"name", "port_not_opened"},
                                       {"number", 100},
                                       {"meaning", "the port could not be opened"},
                                       {"reason", "No such file or directory"}}));
  EXPECT_THAT(erase.err, HasSubstr(": device-error: Error: 3 (no valid reply to a block write)"));

  // The map is keyed by port, so the log's line order does not matter.
  std::map<std::string, std::pair<Json, Json>> logged;  // port: its error number and text
  for (const auto& l : lines(text(dir.file("prod.log")))) {
    const Json j = Json::parse(l);
    logged[j["port"]] = {j["error_number"], j["error"]};
  }
  EXPECT_EQ(logged[sims[0]->announced()], std::pair(Json(3), Json("Error: 3 (no valid reply to a block write)")));
  // In the log's text, the system's reason follows the meaning after a colon, while JSON keeps it
  // in its own field.
  EXPECT_EQ(logged[missing],
            std::pair(Json(100), Json("Error: 100 (the port could not be opened: No such file or directory)")));
}

TEST_F(MultiPort, CtrlCDuringAFourPortWriteEndsEveryPortAndClosesIt) {
  // Paced slowly, so that the write is still running when Ctrl+C comes.
  start({{"--line-rate", "200000"}, {"--line-rate", "200000"}, {"--line-rate", "200000"}, {"--line-rate", "200000"}});
  writeFile(dir.file("big.bin"), Bytes(131072, 0x5A));
  const CliResult write = runCli(cat(allPorts(), {"chip", "write", "-m", "24c1024", dir.file("big.bin"), "--json"}),
                                 {"chip write on 4 ports"});
  EXPECT_EQ(write.code, cli::kInterrupted) << write.err;
  for (const char* name : {"tsim-a", "tsim-b", "tsim-c", "tsim-d"})
    EXPECT_THAT(write.err, HasSubstr(std::string(name) + ": interrupted")) << write.err;
  // Each port's entry says so in the error object every failure has.
  const Json results = Json::parse(write.out);
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) {
    EXPECT_EQ(r["result"], "interrupted");
    EXPECT_EQ(r["error"]["name"], "interrupted");
    // An interrupt has no device error number, so number is JSON null while the name still says
    // interrupted.
    EXPECT_EQ(r["error"]["number"], nullptr);
  }
  // Every port was closed: each opens again at once.
  for (const auto& s : sims) EXPECT_EQ(runCli({"-p", s->announced(), "info"}).code, cli::kOk);
}

// Chips written with their own serial numbers verify against the one image when told where
// the number sits; every other byte is compared as ever.
TEST_F(MultiPort, VerifyLeavesOutTheSerialNumberItIsToldOf) {
  start({{}, {}});
  Bytes image(256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  writeFile(dir.file("in.bin"), image);
  // The two chips get 1000 and 1001 at 0x10, so neither matches the plain image there.
  ASSERT_EQ(runCli(cat(allPorts(), {"-q", "chip", "write", "-m", "24c02", dir.file("in.bin"), "--serial-at", "0x10",
                                    "--serial-start", "1000"})).code,
            cli::kOk);
  const std::vector<std::string> verify = {"chip", "verify", "-m", "24c02", dir.file("in.bin")};
  const std::string one = sims[0]->announced();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Without help, the le32 number differs in four bytes from 0x10, and --serial-at 0x10 skips
  // exactly those. The skips 0x10:2 and decimal 18:1 (0x12) leave 0x13. There the file has
  // 0x13*7+3 = 136 = 0x88, and the chip has the top byte of 1000 (E8 03 00 00), which is 00. A
  // le16 format skips only two bytes, so 0x12 is the first difference.
  const Case cases[] = {
      {cat({"-p", one}, verify), cli::kMismatch, "Differs: 4 bytes in 0x0000-0x00FF, first at 0x0010"},
      {cat(cat({"-p", one}, verify), {"--serial-at", "0x10"}), cli::kOk, "Verified (0x0000-0x00FF, 4 bytes skipped)."},
      {cat(cat({"-p", one}, verify), {"--skip", "0x10:2", "--skip", "18:1"}), cli::kMismatch,
       "Differs: 1 byte in 0x0000-0x00FF (3 bytes skipped), first at 0x0013 (file 88, chip 00)"},
      {cat(cat({"-p", one}, verify), {"--serial-at", "0x10", "--serial-format", "le16"}), cli::kMismatch,
       "(2 bytes skipped), first at 0x0012"},
      // Mistyped or past the chip: wrong usage, before any port opens.
      {cat(verify, {"--skip", "0x100:1"}), cli::kUsage, "--skip 0x100:1 reaches past the end of the 24c02 (256 bytes)."},
      {cat(verify, {"--skip", "0xF0:0x11"}), cli::kUsage, "--skip 0xF0:0x11 reaches past the end"},
      {cat(verify, {"--skip", "16"}), cli::kUsage, "--skip takes ADDR:LEN (e.g. 0x10:4, LEN above 0), not \"16\"."},
      {cat(verify, {"--skip", "0x10:0"}), cli::kUsage, "--skip takes ADDR:LEN"},
      {cat(verify, {"--skip", "0x10:-1"}), cli::kUsage, "--skip takes ADDR:LEN"},
      {cat(verify, {"--serial-at", "0xFE"}), cli::kUsage, "The serial number at 0x00FE reaches past the end of the 24c02"},
      {cat(verify, {"--serial-format", "le16"}), cli::kUsage, "--serial-format needs --serial-at ADDRESS."},
      {cat(verify, {"--serial-at", "0", "--serial-format", "le64"}), cli::kUsage, "Unknown --serial-format \"le64\"."},
  };
  for (const auto& c : cases) {
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // --json counts the bytes left out; on several ports each port's verdict does.
  const CliResult json = runCli(cat(cat({"-p", one}, verify), {"--skip", "0x10:4", "--json"}));
  EXPECT_EQ(json.code, cli::kOk) << json.err;
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["same"], true);
  EXPECT_EQ(doc["skipped"], 4);
  // Skipping only three bytes leaves 0x13 differing on each port, and each port's entry says so.
  const CliResult both = runCli(cat(allPorts(), cat(verify, {"--skip", "0x10:3", "--json"})));
  EXPECT_EQ(both.code, cli::kMismatch) << both.err;
  const Json results = Json::parse(both.out);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results)
    EXPECT_THAT(r["differs"].get<std::string>(),
                HasSubstr("Differs: 1 byte in 0x0000-0x00FF (3 bytes skipped), first at 0x0013"));
  // 16 is decimal here, the same 0x10, so both chips verify.
  EXPECT_EQ(runCli(cat(allPorts(), cat(verify, {"-q", "--serial-at", "16"}))).code, cli::kOk);
}

// --serial-start beside a serial file that holds a number: refused before any port opens,
// naming both; the file and the production log left alone.
TEST_F(MultiPort, SerialStartBesideASerialFileWithANumberIsWrongUsage) {
  writeFile(dir.file("in.bin"), Bytes(256, 0));
  // The serial file already holds a number, and the port does not exist, so any run that got past
  // the usage check would fail with kPort.
  std::ofstream(dir.file("serial.txt")) << "1003\n";
  const std::string missing = dir.file("no-such-port");
  const std::vector<std::string> write = {"-p", missing, "chip", "write", "-m", "24c02", dir.file("in.bin"),
                                          "--serial-at", "0x10", "--serial-file", dir.file("serial.txt"),
                                          "--log", dir.file("prod.log")};
  const CliResult r = runCli(cat(write, {"--serial-start", "5"}));
  EXPECT_EQ(r.code, cli::kUsage) << r.err;
  EXPECT_THAT(r.err, HasSubstr("--serial-start 5 was given, but the serial file " + dir.file("serial.txt") +
                               " already holds 1003. Leave out --serial-start to go on from 1003"));
  EXPECT_EQ(text(dir.file("serial.txt")), "1003\n");
  // The production log does not exist afterwards, so it was not created before the refusal.
  EXPECT_FALSE(std::filesystem::exists(dir.file("prod.log")));
  // Without it the file's number goes on (the port then fails to open: exit code 3).
  EXPECT_EQ(runCli(write).code, cli::kPort);
  // Numbers that would come round past the largest one are refused too.
  const CliResult top = runCli({"-p", missing, "-p", dir.file("other"), "chip", "write", "-m", "24c02", dir.file("in.bin"),
                                "--serial-at", "0", "--serial-format", "ascii:20", "--serial-start",
                                "18446744073709551615"});
  EXPECT_EQ(top.code, cli::kUsage) << top.err;
  EXPECT_THAT(top.err, HasSubstr("pass the largest number there is"));
}

// info on several ports: one block per port in the order given, a failed one among them, and
// with --json an array with the error object where a port failed.
TEST_F(MultiPort, InfoShowsEachPortsDeviceInTheOrderGiven) {
  start({{}, {}});
  const std::string missing = dir.file("no-such-port");
  // The ports are given as b, then the missing path, then a, and the output must follow that
  // order, not the start order.
  const std::vector<std::string> ports = {"-p", "tsim-b", "-p", missing, "-p", "tsim-a"};
  const CliResult plain = runCli(cat(ports, {"info"}));
  EXPECT_EQ(plain.code, cli::kPort) << plain.err;
  const std::string block = "Version:         eee 2.0\nKind:            emulator, sniffer and programmer\n"
                            "Serial number:   %\nSignature:       1E9587\nEmulator memory: 2048 bytes\n";
  // Fills the one % in the block with a device's serial number.
  const auto device = [&](const std::string& serial) {
    std::string b = block;
    return b.replace(b.find('%'), 1, serial);
  };
  // Blocks are separated by an empty line. The missing port appears under its short name with a
  // Failed line in place of its device's details.
  EXPECT_EQ(plain.out, "Port:            tsim-b\n" + device("2") + "\nPort:            " + job::shortPortName(missing) +
                           "\nFailed:          Error: 100 (the port could not be opened: No such file or directory)\n"
                           "\nPort:            tsim-a\n" + device("1"));

  const CliResult json = runCli(cat(ports, {"info", "--json"}));
  EXPECT_EQ(json.code, cli::kPort) << json.err;
  const Json list = Json::parse(json.out);
  ASSERT_EQ(list.size(), 3u);
  // port holds the announced path while name holds its short name; the failed entry keeps only the
  // path given and the error.
  EXPECT_EQ(list[0]["port"], sims[1]->announced());
  EXPECT_EQ(list[0]["name"], "tsim-b");
  EXPECT_EQ(list[0]["serial"], 2);
  EXPECT_EQ(list[0]["signature"], "1E9587");
  EXPECT_FALSE(list[0].contains("error"));
  EXPECT_EQ(list[1]["port"], missing);
  EXPECT_EQ(list[1]["error"], (Json{{"name", "port_not_opened"},
                                    {"number", 100},
                                    {"meaning", "the port could not be opened"},
                                    {"reason", "No such file or directory"}}));
  EXPECT_FALSE(list[1].contains("version"));
  EXPECT_EQ(list[2]["serial"], 1);
  // Every port well: exit code 0.
  EXPECT_EQ(runCli({"-p", "tsim-a", "-p", "tsim-b", "info", "--json"}).code, cli::kOk);
}

TEST_F(MultiPort, PortsBehindSer2netRunBesideLocalOnes) {
  if (!ser2netPath()) GTEST_SKIP() << kNoSer2net;
  start({{}, {}, {}, {}});
  std::vector<std::unique_ptr<Ser2net>> remote;
  // Only the third and fourth simulators get a ser2net in front, each in its own directory, so the
  // run mixes two local ports and two remote ones.
  for (std::size_t i = 2; i < 4; ++i) {
    const auto sub = std::filesystem::path(dir.file("ser2net-" + std::to_string(i)));
    std::filesystem::create_directories(sub);
    remote.push_back(std::make_unique<Ser2net>(sims[i]->announced(), sub));
    ASSERT_TRUE(remote.back()->ok());
  }
  writeFile(dir.file("in.bin"), Bytes(256, 0x00));
  const std::vector<std::string> ports = {"-p", sims[0]->announced(), "-p", sims[1]->announced(), "-p",
                                          remote[0]->portName(), "-p", remote[1]->portName()};
  // Each chip gets a four-digit ASCII number at offset 0, starting at 7, at 921600 baud.
  const CliResult write = runCli(cat(ports, {"-b", "921600", "chip", "write", "-m", "24c02", dir.file("in.bin"),
                                             "--serial-at", "0", "--serial-start", "7", "--serial-format", "ascii:4",
                                             "--json"}));
  ASSERT_EQ(write.code, cli::kOk) << write.err;
  const Json results = Json::parse(write.out);
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i]["result"], "ok");
    EXPECT_EQ(results[i]["device_serial"], i + 1);  // the device behind each port
  }
  // {serial} in the output name expands to each device's serial number, 1 to 4, so each chip lands
  // in 1.bin to 4.bin.
  const CliResult read = runCli(cat(ports, {"-q", "-b", "921600", "chip", "read", "-m", "24c02", "-o",
                                            dir.file("{serial}.bin")}));
  ASSERT_EQ(read.code, cli::kOk) << read.err;
  for (std::size_t i = 0; i < 4; ++i) {
    const Bytes chip = readFile(dir.file(std::to_string(i + 1) + ".bin"));
    ASSERT_EQ(chip.size(), 256u);
    const std::string number = std::to_string(7 + i);
    // The first four bytes are the number padded with zeros: 7 becomes "0007" and 10 becomes
    // "0010".
    EXPECT_EQ(std::string(chip.begin(), chip.begin() + 4), std::string(4 - number.size(), '0') + number);
  }
}

}  // namespace
}  // namespace quillet::testing
