/*
 * Turns target scripts into 93Cxx instruction words. parseTargetScript reads a text line by line
 * and matches the first word against kOps, which fixes each instruction's operands; builtInTarget
 * runs fixed texts through it. encodeTargetWord packs an operation and an address into a trace
 * word for a geometry. TargetRun walks a script one word at a time, expanding repeat counts and
 * READ ALL over the geometry's addresses, and apply keeps the write-enable state and the memory in
 * step as the words go by.
 */
#include "sim/target_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace quillet::sim {

namespace {

struct OpName {
  std::string_view name;
  TargetOp op;
  bool address;  // takes an address
  bool data;     // takes a data value
};
constexpr OpName kOps[] = {
    {"READ", TargetOp::Read, true, false},   {"WRITE", TargetOp::Write, true, true},
    {"ERASE", TargetOp::Erase, true, false}, {"EWEN", TargetOp::Ewen, false, false},
    {"EWDS", TargetOp::Ewds, false, false},  {"ERAL", TargetOp::Eral, false, false},
    {"WRAL", TargetOp::Wral, false, true},
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Base 0: "0x" means hex, a leading 0 means octal, anything else is decimal. Signs are refused
// because strtoul would accept them. With max 0x3FFF, "0x3FFF" passes, but "0x4000" and any
// trailing text do not.
std::optional<unsigned long> number(const std::string& text, unsigned long max) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || n > max) return std::nullopt;
  return n;
}

}  // namespace

std::uint32_t TargetGeometry::addresses() const {
  // The field reaches 2^addrBits addresses, capped at 0x4000, then cut to what memory holds and
  // raised to at least 1: addrBits 7 with 8-bit words and 2048 bytes gives 128; addrBits 11 with
  // 16-bit words gives min(2048, 1024) = 1024.
  const std::uint32_t field = addrBits >= 14 ? 0x4000u : 1u << addrBits;
  return std::max<std::uint32_t>(1, std::min<std::uint32_t>(field, static_cast<std::uint32_t>(memoryBytes / bytesPerAddress())));
}

std::uint16_t encodeTargetWord(TargetOp op, std::uint16_t address, const TargetGeometry& g) {
  // top puts a value in the field's two highest bits: with addrBits 7, top is 5, so EWEN is opcode
  // 0 with field 0x60 (word 0x0060), while READ 0x10 is 2 << 14 | 0x10 = 0x8010.
  const unsigned top = g.addrBits >= 2 ? g.addrBits - 2u : 0u;
  // Addresses are masked to the 14 bits of the word's field.
  unsigned opcode = 0, field = address & 0x3FFFu;
  switch (op) {
    case TargetOp::Read: opcode = 2; break;
    case TargetOp::Write: opcode = 1; break;
    case TargetOp::Erase: opcode = 3; break;
    // Opcode 00: the two highest bits of the address field tell which.
    case TargetOp::Ewen: field = 3u << top; break;
    case TargetOp::Ewds: field = 0; break;
    case TargetOp::Eral: field = 2u << top; break;
    case TargetOp::Wral: field = 1u << top; break;
  }
  return static_cast<std::uint16_t>(opcode << 14 | (field & 0x3FFFu));
}

std::optional<TargetScript> parseTargetScript(std::string_view text, std::string* error) {
  TargetScript script;
  std::size_t lineNo = 0;
  const auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string line(text.substr(0, nl));
    // A last line without a newline is taken whole.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    TargetStep step;
    // A repeat count ends the line: "x100" or "*100".
    if (words.size() > 1 && (words.back()[0] == 'x' || words.back()[0] == 'X' || words.back()[0] == '*')) {
      const auto n = number(words.back().substr(1), 0xFFFFFFFFul);
      if (!n || *n == 0) return fail("bad repeat count '" + words.back() + "'");
      step.repeat = static_cast<std::uint32_t>(*n);
      words.pop_back();
    }
    // Instruction names match in any case.
    const std::string name = upper(words[0]);
    const auto op = std::find_if(std::begin(kOps), std::end(kOps), [&](const OpName& o) { return o.name == name; });
    if (op == std::end(kOps)) return fail("unknown instruction '" + words[0] + "'");
    step.op = op->op;
    // The word count must be exact: WRITE needs three words, EWEN one.
    const std::size_t want = 1 + (op->address ? 1 : 0) + (op->data ? 1 : 0);
    if (words.size() != want)
      return fail(std::string(op->name) + (op->address && op->data ? " takes an address and a value"
                                           : op->address           ? " takes an address"
                                           : op->data              ? " takes a value"
                                                                   : " takes no address"));
    std::size_t at = 1;
    if (op->address) {
      // ALL, in any case, is accepted only for READ.
      if (step.op == TargetOp::Read && upper(words[at]) == "ALL") {
        step.everyAddress = true;
      } else {
        // Addresses are checked only against the 14-bit field, not the geometry; apply wraps them
        // to the memory.
        const auto a = number(words[at], 0x3FFF);
        if (!a) return fail("bad address '" + words[at] + "' (0 to 0x3FFF)");
        step.address = static_cast<std::uint16_t>(*a);
      }
      ++at;
    }
    if (op->data) {
      const auto d = number(words[at], 0xFFFF);
      if (!d) return fail("bad value '" + words[at] + "' (0 to 0xFFFF)");
      step.data = static_cast<std::uint16_t>(*d);
    }
    script.steps.push_back(step);
  }
  // A text of only blanks and comments is refused.
  if (script.steps.empty()) {
    if (error) *error = "no instruction in the script";
    return std::nullopt;
  }
  return script;
}

std::optional<TargetScript> builtInTarget(std::string_view name) {
  const char* text = nullptr;
  bool loops = false;
  if (name == "read-all") {
    text = "READ ALL\n";
  } else if (name == "ewen-write-ewds") {
    // A careful firmware: reads its settings, enables writes for one block, disables them
    // again and reads the block back.
    text =
        "READ ALL\nEWEN\nWRITE 0x10 0xA0\nWRITE 0x11 0xA1\nWRITE 0x12 0xA2\nWRITE 0x13 0xA3\n"
        "WRITE 0x14 0xA4\nWRITE 0x15 0xA5\nWRITE 0x16 0xA6\nWRITE 0x17 0xA7\nEWDS\n"
        "READ 0x10\nREAD 0x11\nREAD 0x12\nREAD 0x13\nREAD 0x14\nREAD 0x15\nREAD 0x16\nREAD 0x17\n";
  } else if (name == "write-without-ewen") {
    // The bug: two writes before the firmware remembers EWEN; only the third lands.
    text = "READ 0x10\nWRITE 0x10 0x55\nWRITE 0x11 0x56\nREAD 0x10\nEWEN\nWRITE 0x12 0x57\nEWDS\nREAD 0x12\n";
  } else if (name == "stream") {
    text = "READ ALL\n";
    loops = true;
  } else {
    return std::nullopt;
  }
  // The built-in texts always parse, so the result is used without a check.
  auto script = parseTargetScript(text, nullptr);
  script->loops = loops;
  return script;
}

TargetRun::TargetRun(const TargetScript& script, TargetGeometry g, std::optional<std::uint64_t> wordLimit)
    : script_(script), g_(g), limit_(wordLimit) {}

std::uint64_t TargetRun::wordsOf(const TargetStep& s) const {
  // The words a step produces: READ ALL x2 over 128 addresses is 256 words.
  return std::uint64_t{s.repeat} * (s.everyAddress ? g_.addresses() : 1);
}

bool TargetRun::done() const {
  // Even a looping script stops at the word limit.
  if (limit_ && sent_ >= *limit_) return true;
  return script_.steps.empty() || (!script_.loops && step_ >= script_.steps.size());
}

// Call only while done() is false: step_ indexes the steps and reaches their count when a
// non-looping script ends.
std::uint16_t TargetRun::next(std::vector<std::uint8_t>& memory) {
  const TargetStep& s = script_.steps[step_];
  // READ ALL walks from address 0 upward, starting again for each repeat.
  const std::uint16_t address =
      s.everyAddress ? static_cast<std::uint16_t>(within_ % g_.addresses()) : s.address;
  apply(s, address, memory);
  ++sent_;
  if (++within_ >= wordsOf(s)) {
    within_ = 0;
    // A looping script goes back to its first step; otherwise step_ stays at the count and done()
    // turns true.
    if (++step_ >= script_.steps.size() && script_.loops) step_ = 0;
  }
  // The word carries the address as written; only the memory change wraps it.
  return encodeTargetWord(s.op, address, g_);
}

void TargetRun::apply(const TargetStep& s, std::uint16_t address, std::vector<std::uint8_t>& memory) {
  const std::size_t per = g_.bytesPerAddress();
  // Only bytes that are both in memory and within reach of the field are touched.
  const std::size_t bytes = std::min(memory.size(), std::size_t{g_.addresses()} * per);
  const auto put = [&](std::size_t at, std::uint16_t value) {
    // A word that would run past them is dropped.
    if (at + per > bytes) return;
    if (per == 2) {
      // 16-bit words are stored high byte first.
      memory[at] = static_cast<std::uint8_t>(value >> 8);
      memory[at + 1] = static_cast<std::uint8_t>(value);
    } else {
      memory[at] = static_cast<std::uint8_t>(value);
    }
  };
  // EWEN and EWDS set the write enable whatever it was, and READ leaves memory alone.
  switch (s.op) {
    case TargetOp::Ewen: enabled_ = true; return;
    case TargetOp::Ewds: enabled_ = false; return;
    case TargetOp::Read: return;
    default: break;
  }
  if (!enabled_) return;  // a real chip ignores it
  // A field wider than the memory wraps, as the chip ignores its highest bits.
  const std::size_t at = (address % g_.addresses()) * per;
  // With 128 addresses, address 0x90 lands on 0x10.
  switch (s.op) {
    case TargetOp::Write: put(at, s.data); return;
    // ERASE leaves the cell all ones: 0xFF for a byte, 0xFFFF for a word.
    case TargetOp::Erase: put(at, 0xFFFF); return;
    // ERAL sets every reachable byte to 0xFF.
    case TargetOp::Eral: std::fill(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(bytes), 0xFF); return;
    case TargetOp::Wral:
      // WRAL writes the value to every whole cell within reach.
      for (std::size_t a = 0; a + per <= bytes; a += per) put(a, s.data);
      return;
    default: return;
  }
}

}  // namespace quillet::sim
