/*
 * Decodes 16-bit Microwire trace words into accesses: the two top bits pick READ, WRITE or ERASE,
 * and 0 there means a sub-code in the address field's two highest bits picks EWEN, EWDS, ERAL or
 * WRAL. A Geometry, taken from a device catalogue row, gives the address width and memory size
 * that turn an address into a byte range. Decoder::next adds a sequence number, a time and checks
 * that depend on earlier words (whether writes are enabled, and a pending lost-words flag), so
 * words must reach it in bus order. decodedLine and rangeText turn an access into text, with one
 * sentence for each check it carries.
 */
#include "trace/access.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "device/catalogue.h"
#include "text/trace_word.h"

namespace quillet::trace {

namespace {

// Indexed by Instruction; the last entry, "?", is Unknown's name.
constexpr std::array<std::string_view, kInstructionCount> kNames = {"READ", "WRITE", "ERASE", "EWEN",
                                                                      "EWDS", "ERAL",  "WRAL",  "?"};

// Case-blind comparison; the unsigned char cast keeps std::tolower defined for negative chars.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The width is a minimum: hex(0x1F, 4) gives "0x001F", and a larger value prints all its digits.
std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

}  // namespace

std::string_view instructionName(Instruction i) { return kNames[static_cast<std::size_t>(i)]; }

std::optional<Instruction> instructionOf(std::string_view name) {
  // Stops before the last name, so "?" never parses as Unknown.
  for (std::size_t i = 0; i + 1 < kNames.size(); ++i)
    if (sameText(name, kNames[i])) return static_cast<Instruction>(i);
  return std::nullopt;
}

bool changesMemory(Instruction i) {
  return i == Instruction::Write || i == Instruction::Erase || i == Instruction::Eral || i == Instruction::Wral;
}

std::string_view checkName(Check c) {
  switch (c) {
    case kWriteNotEnabled: return "write-not-enabled";
    case kAddressTooWide: return "address-too-wide";
    case kNotThisModel: return "not-this-model";
    case kWordsLost: return "words-lost";
  }
  return "";
}

std::string_view checkSentence(Check c) {
  switch (c) {
    case kWriteNotEnabled:
      return "Writes are not enabled (no EWEN since the run started, or EWDS since): a real chip ignores this.";
    case kAddressTooWide: return "The address is wider than the model's address field.";
    case kNotThisModel: return "No instruction of this model has this opcode and address.";
    case kWordsLost: return "Trace words were lost just before this one.";
  }
  return "";
}

// The names of the set bits, comma-joined in kAllChecks order; "" when no bit is set.
std::string checkNames(std::uint8_t checks) {
  std::string out;
  for (const Check c : kAllChecks) {
    if (!(checks & c)) continue;
    if (!out.empty()) out += ',';
    out += checkName(c);
  }
  return out;
}

std::optional<Geometry> Geometry::ofModel(int microwireIndex) {
  // A negative or too-large index gives no Geometry.
  if (microwireIndex < 0 || static_cast<std::size_t>(microwireIndex) >= device::ee_microwire.size()) return std::nullopt;
  const auto& row = device::ee_microwire[static_cast<std::size_t>(microwireIndex)];
  return Geometry{row.addr_bits, row.word_bits, row.size, row.name};
}

std::optional<Geometry> Geometry::ofName(std::string_view name) {
  for (std::size_t i = 0; i < device::ee_microwire.size(); ++i)
    if (sameText(name, device::ee_microwire[i].name)) return ofModel(static_cast<int>(i));
  return std::nullopt;
}

Access decodeWord(std::uint16_t word, const Geometry& g) {
  Access a;
  a.word = word;
  a.address = static_cast<std::uint16_t>(word & 0x3FFF);
  // The field is 14 bits, and it fits when no bit at or above addrBits is set; at 14 or more bits
  // everything fits without a shift.
  const bool fits = g.addrBits >= 14 || a.address >> g.addrBits == 0;
  // Example: 0x8005 has top bits 2, so it is READ of address 5.
  switch (word >> 14) {
    case 2: a.instruction = Instruction::Read; break;
    case 1: a.instruction = Instruction::Write; break;
    case 3: a.instruction = Instruction::Erase; break;
    default:
      if (!fits || g.addrBits < 2) {
        // The sub-code sits in the field's two highest bits; with bits above the field it
        // cannot be read at this model's width.
        a.instruction = Instruction::Unknown;
        a.checks |= kNotThisModel | kAddressTooWide;
        return a;
      }
      // Example: with 6 address bits, address 0x30 gives (0x30 >> 4) & 3 = 3, so EWEN.
      switch ((a.address >> (g.addrBits - 2)) & 3) {
        case 3: a.instruction = Instruction::Ewen; break;
        case 0: a.instruction = Instruction::Ewds; break;
        case 2: a.instruction = Instruction::Eral; break;
        default: a.instruction = Instruction::Wral; break;
      }
      // ERAL and WRAL cover the whole memory, so their count is the size.
      if (a.instruction == Instruction::Eral || a.instruction == Instruction::Wral) a.byteCount = g.size;
      return a;
  }
  // A too-wide address keeps its instruction and flag but gets no byte range.
  if (!fits) {
    a.checks |= kAddressTooWide;
    return a;
  }
  // A field wider than the memory (93c56 and 93c76 in 8-bit organisation) has a highest bit the
  // chip does not look at.
  const std::uint32_t first = (std::uint32_t{a.address} % std::max<std::uint32_t>(g.addresses(), 1)) * g.bytesPerAddress();
  a.firstByte = first;
  a.byteCount = g.bytesPerAddress();
  return a;
}

Access Decoder::next(std::uint16_t word, std::int64_t atUs) {
  Access a = decodeWord(word, g_);
  a.seq = seq_++;
  a.atUs = atUs;
  // The lost flag goes to the next word decoded only, then clears.
  if (lostBefore_) {
    a.checks |= kWordsLost;
    lostBefore_ = false;
  }
  // The check runs before the state changes below, so a WRITE after EWDS is flagged and one after
  // EWEN is not.
  if (changesMemory(a.instruction) && !writesEnabled_) a.checks |= kWriteNotEnabled;
  if (a.instruction == Instruction::Ewen) writesEnabled_ = true;
  if (a.instruction == Instruction::Ewds) writesEnabled_ = false;
  return a;
}

std::string rawText(std::uint16_t word) {
  return traceWordText(word);
}

std::string rangeText(const Access& a) {
  if (a.byteCount == 0) return "-";
  if (a.byteCount == 1) return hex(a.firstByte, 4);
  // Example: first byte 4, two bytes, gives "0x0004-0x0005".
  return hex(a.firstByte, 4) + "-" + hex(a.firstByte + a.byteCount - 1, 4);
}

std::string decodedLine(const Access& a, const Geometry& g) {
  // One digit per four address bits, rounded up, from 1 to 4: 6 bits give (6 + 3) / 4 = 2.
  const int addrDigits = std::max(1, (std::min<int>(g.addrBits, 14) + 3) / 4);
  std::string name(instructionName(a.instruction));
  // Padding to five characters lines up the columns, since the longest names are five long.
  name.resize(std::max<std::size_t>(name.size(), 5), ' ');
  std::string line = "#" + std::to_string(a.seq) + "  " + rawText(a.word) + "  " + name + "  addr " +
                     hex(a.address, addrDigits) + "  bytes " + rangeText(a);
  for (const Check c : kAllChecks)
    if (a.checks & c) line += "  ! " + std::string(checkSentence(c));
  return line;
}

}  // namespace quillet::trace
