// The emulated target as a script: the Microwire instructions a target firmware clocks into
// the emulated 93Cxx, written once and encoded for whichever model the run is set up for. A
// built-in pattern or a file of instructions, one a line:
//   READ 0x10        WRITE 0x10 0xA5      ERASE 0x10
//   EWEN   EWDS      ERAL                 WRAL 0x00
//   READ ALL         every address of the memory in order
//   READ 0x10 x100   a step done 100 times ("*100" too)
// Addresses count bytes in 8-bit organisation and 16-bit words in 16-bit organisation, as the
// trace word does. "#" starts a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::sim {

enum class TargetOp : std::uint8_t { Read, Write, Erase, Ewen, Ewds, Eral, Wral };

struct TargetStep {
  TargetOp op = TargetOp::Read;
  std::uint16_t address = 0;
  std::uint16_t data = 0;  // WRITE and WRAL: the byte (8-bit) or word (16-bit) written
  bool everyAddress = false;
  std::uint32_t repeat = 1;
};

struct TargetScript {
  std::vector<TargetStep> steps;
  bool loops = false;  // over again until the run stops
};

// The geometry the setup command told the device: the address field's width and the word's.
struct TargetGeometry {
  std::uint8_t addrBits = 7;
  std::uint8_t wordBits = 8;
  std::size_t memoryBytes = 2048;  // the emulator's memory

  std::uint32_t bytesPerAddress() const { return wordBits == 16 ? 2 : 1; }
  // Addresses READ ALL goes through: what the field reaches within the memory.
  std::uint32_t addresses() const;
};

// The trace word the device sends for one instruction: opcode << 14 | address field.
std::uint16_t encodeTargetWord(TargetOp op, std::uint16_t address, const TargetGeometry& g);

// Parses a script; on failure, nullopt and "line N: ..." in *error.
std::optional<TargetScript> parseTargetScript(std::string_view text, std::string* error);

// The built-in patterns, by name: read-all, ewen-write-ewds, write-without-ewen, stream.
std::optional<TargetScript> builtInTarget(std::string_view name);
inline constexpr const char* kBuiltInTargets = "read-all, ewen-write-ewds, write-without-ewen, stream";

// Walks a script's words one at a time, as the run sends them, and changes the memory as a
// 93Cxx would: WRITE, ERASE, ERAL and WRAL only while writes are enabled (after EWEN, until
// EWDS; disabled when the run starts). A 16-bit word is kept high byte first.
class TargetRun {
 public:
  TargetRun(const TargetScript& script, TargetGeometry g, std::optional<std::uint64_t> wordLimit);

  bool done() const;
  // The next word; applies the instruction to memory.
  std::uint16_t next(std::vector<std::uint8_t>& memory);
  std::uint64_t sent() const { return sent_; }

 private:
  std::uint64_t wordsOf(const TargetStep& s) const;
  void apply(const TargetStep& s, std::uint16_t address, std::vector<std::uint8_t>& memory);

  TargetScript script_;
  TargetGeometry g_;
  std::optional<std::uint64_t> limit_;
  std::size_t step_ = 0;
  std::uint64_t within_ = 0;
  std::uint64_t sent_ = 0;
  bool enabled_ = false;
};

}  // namespace quillet::sim
