// The simulator as a scripted target firmware: what its words mean to the host's decoder, for
// every model, and what its memory holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/catalogue.h"
#include "link/protocol.h"
#include "sim/firmware.h"
#include "sim/target_script.h"
#include "trace/access.h"
#include "trace/stats.h"

namespace quillet::sim {
namespace {

using trace::Instruction;

// Sends one request frame: [n + 1][code][payload][code ^ payload].
void frame(Firmware& fw, std::uint8_t code, std::vector<std::uint8_t> payload, std::int64_t now) {
  std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(payload.size() + 1), code};
  std::uint8_t x = code;
  for (const std::uint8_t b : payload) {
    f.push_back(b);
    x ^= b;
  }
  f.push_back(x);
  fw.hostWrite(f.data(), f.size(), now);
}

struct Ran {
  std::vector<std::uint16_t> words;
  std::vector<std::uint8_t> memory;
};

// Boots the device, sets up the model's row, runs with the trace on for `ms` of virtual time.
Ran runTarget(TargetScript script, int model, std::int64_t ms, std::optional<std::uint64_t> limit = {}) {
  Config cfg;
  cfg.script = std::move(script);
  cfg.scriptWordLimit = limit;
  Firmware fw(cfg);
  std::fill(fw.emulatorMemory().begin(), fw.emulatorMemory().end(), 0x00);
  fw.setDtr(true, 0);
  fw.advance(200);
  std::uint8_t sink[64];
  while (fw.take(sink, sizeof sink) > 0) {
  }
  const auto& row = device::ee_microwire[static_cast<std::size_t>(model)];
  frame(fw, link::CMD_SETUP, {0, row.addr_bits, row.word_bits, 0}, 200);
  frame(fw, link::CMD_RUN, {1}, 200);
  fw.advance(200 + ms);
  std::vector<std::uint8_t> out(fw.available());
  fw.take(out.data(), out.size());
  Ran r;
  // The setup's status frame (3 bytes) and the run's 0x24 come first.
  EXPECT_GE(out.size(), 4u);
  for (std::size_t i = 4; i + 1 < out.size(); i += 2) r.words.push_back(static_cast<std::uint16_t>(out[i] | out[i + 1] << 8));
  r.memory = fw.emulatorMemory();
  return r;
}

TEST(SimTarget, EveryInstructionDecodesAsItselfForEveryModel) {
  const std::vector<std::pair<TargetOp, Instruction>> ops = {
      {TargetOp::Read, Instruction::Read}, {TargetOp::Write, Instruction::Write}, {TargetOp::Erase, Instruction::Erase},
      {TargetOp::Ewen, Instruction::Ewen}, {TargetOp::Ewds, Instruction::Ewds},   {TargetOp::Eral, Instruction::Eral},
      {TargetOp::Wral, Instruction::Wral}};
  for (int m = 0; m < static_cast<int>(device::ee_microwire.size()); ++m) {
    const trace::Geometry g = *trace::Geometry::ofModel(m);
    const TargetGeometry tg{g.addrBits, g.wordBits, 2048};
    for (const auto& [op, ins] : ops) {
      const trace::Access a = trace::decodeWord(encodeTargetWord(op, 5, tg), g);
      EXPECT_EQ(a.instruction, ins) << g.model << " " << static_cast<int>(op);
      EXPECT_EQ(a.checks, 0) << g.model;
    }
    EXPECT_EQ(trace::decodeWord(encodeTargetWord(TargetOp::Read, 5, tg), g).address, 5);
  }
}

TEST(SimTarget, ScriptsParseOrNameTheirBadLine) {
  std::string why;
  const auto ok = parseTargetScript("# warm-up\nread all\nEWEN\n\nWRITE 0x10 0xA5  # the flag\nREAD 16 x3\nWRAL 0xFF *2\n", &why);
  ASSERT_TRUE(ok) << why;
  ASSERT_EQ(ok->steps.size(), 5u);
  EXPECT_TRUE(ok->steps[0].everyAddress);
  EXPECT_EQ(ok->steps[2].address, 0x10);
  EXPECT_EQ(ok->steps[2].data, 0xA5);
  EXPECT_EQ(ok->steps[3].repeat, 3u);
  EXPECT_EQ(ok->steps[4].repeat, 2u);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"READ 1\nJUMP 2\n", "line 2: unknown instruction 'JUMP'"},
      {"WRITE 0x10\n", "line 1: WRITE takes an address and a value"},
      {"EWEN 3\n", "line 1: EWEN takes no address"},
      {"READ 0x4000\n", "line 1: bad address '0x4000' (0 to 0x3FFF)"},
      {"WRITE 1 0x10000\n", "line 1: bad value '0x10000' (0 to 0xFFFF)"},
      {"READ 1 x0\n", "line 1: bad repeat count 'x0'"},
      {"# nothing\n\n", "no instruction in the script"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(parseTargetScript(text, &why)) << text;
    EXPECT_EQ(why, message) << text;
  }
  EXPECT_FALSE(builtInTarget("read-some"));
}

TEST(SimTarget, WritesLandOnlyWhileEnabledAndTheTraceShowsTheOthers) {
  // 93c46 8bit: the bug pattern, decoded as the host does.
  const Ran r = runTarget(*builtInTarget("write-without-ewen"), 0, 100);
  ASSERT_EQ(r.words.size(), 8u);
  trace::Decoder d(*trace::Geometry::ofModel(0));
  std::vector<std::string> seen;
  for (const std::uint16_t w : r.words) {
    const trace::Access a = d.next(w);
    seen.push_back(std::string(trace::instructionName(a.instruction)) + (a.checks ? "!" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"READ", "WRITE!", "WRITE!", "READ", "EWEN", "WRITE", "EWDS", "READ"}));
  EXPECT_EQ(r.memory[0x10], 0x00);
  EXPECT_EQ(r.memory[0x11], 0x00);
  EXPECT_EQ(r.memory[0x12], 0x57);

  // 93c66 16bit: a word address covers two bytes, kept high byte first; ERAL and WRAL cover the
  // model's memory only.
  const Ran w = runTarget(*parseTargetScript("EWEN\nWRAL 0x1234\nERASE 2\nWRITE 3 0xBEEF\n", nullptr), 5, 100);
  ASSERT_EQ(w.words.size(), 4u);
  EXPECT_EQ(w.memory[0], 0x12);
  EXPECT_EQ(w.memory[1], 0x34);
  EXPECT_EQ(w.memory[4], 0xFF);
  EXPECT_EQ(w.memory[5], 0xFF);
  EXPECT_EQ(w.memory[6], 0xBE);
  EXPECT_EQ(w.memory[7], 0xEF);
  EXPECT_EQ(w.memory[511], 0x34);
  EXPECT_EQ(w.memory[512], 0x00);  // past the 93c66's 512 bytes
}

TEST(SimTarget, ReadAllCoversTheModelAndAStreamGoesOnUntilItsLimit) {
  for (const int m : {0, 1, 9}) {
    const trace::Geometry g = *trace::Geometry::ofModel(m);
    const Ran r = runTarget(*builtInTarget("read-all"), m, 5000);
    trace::Stats s(g);
    trace::Decoder d(g);
    for (const std::uint16_t w : r.words) s.add(d.next(w));
    EXPECT_EQ(s.words(), g.addresses()) << g.model;
    EXPECT_DOUBLE_EQ(s.readCoverage(), 1.0) << g.model;
    EXPECT_EQ(s.flaggedAny(), 0u) << g.model;
  }
  // A stream runs over the memory again and again; a limit ends it.
  const Ran endless = runTarget(*builtInTarget("stream"), 0, 1000);
  EXPECT_EQ(endless.words.size(), 1000u);  // one a millisecond by default
  EXPECT_EQ(endless.words[128], endless.words[0]);
  EXPECT_EQ(runTarget(*builtInTarget("stream"), 0, 1000, 300).words.size(), 300u);
}

}  // namespace
}  // namespace quillet::sim
