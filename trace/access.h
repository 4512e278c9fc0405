// A trace word read as the Microwire instruction the target clocked into the emulated 93Cxx.
//
// The device sends each word as it saw it: W >> 14 is the instruction's 2-bit opcode and
// W & 0x3FFF its address field. The opcode alone tells READ (10), WRITE (01) and ERASE (11);
// opcode 00 is one of four instructions told apart by the two highest bits of the model's
// address field: 11 EWEN, 00 EWDS, 10 ERAL, 01 WRAL. The field's width (addr_bits) depends on
// the model and its organisation, so a word means something only for a given model. The
// address counts bytes in 8-bit organisation and 16-bit words in 16-bit organisation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::trace {

enum class Instruction : std::uint8_t { Read, Write, Erase, Ewen, Ewds, Eral, Wral, Unknown };
inline constexpr std::size_t kInstructionCount = 8;

// "READ", "WRITE", "ERASE", "EWEN", "EWDS", "ERAL", "WRAL", "?"
std::string_view instructionName(Instruction i);
// The instruction of a name as instructionName gives it, any case; nullopt otherwise.
std::optional<Instruction> instructionOf(std::string_view name);
// WRITE, ERASE, ERAL and WRAL: what a chip does only while writes are enabled.
bool changesMemory(Instruction i);

// Checks a decoded access may carry, as bits.
enum Check : std::uint8_t {
  kWriteNotEnabled = 1 << 0,  // a memory change before any EWEN of the run, or after EWDS
  kAddressTooWide = 1 << 1,   // address bits set above the model's address field
  kNotThisModel = 1 << 2,     // no instruction of this model has that opcode and address
  kWordsLost = 1 << 3,        // trace words were lost just before this one
};
inline constexpr std::array<Check, 4> kAllChecks = {kWriteNotEnabled, kAddressTooWide, kNotThisModel, kWordsLost};
// A short name for files and filters ("write-not-enabled", ...) and the plain sentence a
// user reads.
std::string_view checkName(Check c);
std::string_view checkSentence(Check c);
// The names of the checks set in bits, joined by ",", or "" when none is.
std::string checkNames(std::uint8_t checks);

// The geometry a word is read with: the Microwire row the run was started with.
struct Geometry {
  std::uint8_t addrBits = 7;
  std::uint8_t wordBits = 8;
  std::uint32_t size = 128;  // bytes
  std::string model;         // "93c46 8bit"

  // The row of the Microwire catalogue at that index; nullopt for one that does not exist.
  static std::optional<Geometry> ofModel(int microwireIndex);
  // The row of that name as the catalogue spells it, any case.
  static std::optional<Geometry> ofName(std::string_view name);
  // Bytes one address covers: 1 or 2.
  std::uint32_t bytesPerAddress() const { return wordBits == 16 ? 2 : 1; }
  // Addresses the field can give within the memory.
  std::uint32_t addresses() const { return size / bytesPerAddress(); }
};

struct Access {
  std::uint64_t seq = 0;     // the word's number in the run, from 0
  std::int64_t atUs = -1;    // when the host received it, microseconds from the run's start; -1 unknown
  std::uint16_t word = 0;    // as the device sent it
  Instruction instruction = Instruction::Unknown;
  std::uint16_t address = 0;  // the address field, W & 0x3FFF
  std::uint32_t firstByte = 0;  // the image bytes it reads or changes
  std::uint32_t byteCount = 0;  // 0 for EWEN, EWDS and what has no place in the memory
  std::uint8_t checks = 0;

  std::uint8_t opcode() const { return static_cast<std::uint8_t>(word >> 14); }
};

// The meaning of one word alone: everything but seq, atUs and the checks that depend on what
// came before (kWriteNotEnabled, kWordsLost).
Access decodeWord(std::uint16_t word, const Geometry& g);

// Decodes a run's words in order, keeping what the chip's state makes of them: writes are
// disabled when a run starts (as on a chip at power-up), EWEN enables them, EWDS disables them.
class Decoder {
 public:
  explicit Decoder(Geometry g) : g_(std::move(g)) {}

  Access next(std::uint16_t word, std::int64_t atUs = -1);
  // The host knows that words went missing before the next one (a lone byte was dropped).
  void lost() { lostBefore_ = true; }
  // Goes on from word seq of a run with the write-enable state it had there, so that a
  // stretch of a long run can be read again without the words before it.
  void resumeAt(std::uint64_t seq, bool writesEnabled) {
    seq_ = seq;
    writesEnabled_ = writesEnabled;
    lostBefore_ = false;
  }

  const Geometry& geometry() const { return g_; }
  bool writesEnabled() const { return writesEnabled_; }
  std::uint64_t count() const { return seq_; }

 private:
  Geometry g_;
  std::uint64_t seq_ = 0;
  bool writesEnabled_ = false;
  bool lostBefore_ = false;
};

// "02:0010" as the log shows the word.
std::string rawText(std::uint16_t word);
// The byte range an access covers, "0x0010" or "0x0020-0x0021", "-" for none.
std::string rangeText(const Access& a);
// One line for a terminal or a text file: sequence number, raw word, instruction, address,
// bytes, then the checks' sentences:
//   "#12  02:0010  READ   addr 0x010  bytes 0x0010"
//   "#13  01:0011  WRITE  addr 0x011  bytes 0x0011  ! WRITE while writes are not enabled"
std::string decodedLine(const Access& a, const Geometry& g);

}  // namespace quillet::trace
