/*
 * Turns decoded accesses into the five output formats and reads saved trace text back into words.
 * FormatWriter is driven as begin(), one write() per access, then end(). For VCD it keeps the last
 * word, instruction and checks, so that after the first dump only changed vectors are written;
 * lastSeq_ marks the first call and also dates the closing timestamp. TraceTextReader holds a line
 * split across feed() calls in partial_, capped at kLongestLine, and passes each finished line to
 * take(). take() classifies the line with readLine and calls the word sink or the problem sink;
 * finish() flushes a last line that has no newline.
 */
#include "trace/formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quillet::trace {

namespace {

// Indexed by Format's value, so its order must match the enum's; formatName and formatOf both rely
// on this.
constexpr std::array<std::string_view, 5> kFormatNames = {"raw", "text", "csv", "jsonl", "vcd"};
// A problem's text keeps at most this many characters of its line.
constexpr std::size_t kShownChars = 60;
// A line longer than this is garbage whatever follows; only its start is kept.
constexpr std::size_t kLongestLine = 256;

// VCD identifiers of the signals, in the order they are declared.
constexpr char kVcdOpcode = '!', kVcdInstruction = '"', kVcdAddress = '#', kVcdRaw = '$', kVcdChecks = '%',
               kVcdWord = '&';

// Most significant bit first, padded with zeros to bits digits: binary(5, 4) gives "0101". Bits of
// value above the width are dropped.
std::string binary(unsigned value, int bits) {
  std::string s(static_cast<std::size_t>(bits), '0');
  for (int i = 0; i < bits; ++i)
    if (value >> i & 1u) s[static_cast<std::size_t>(bits - 1 - i)] = '1';
  return s;
}

// One VCD vector value change, "b<bits> <id>" on its own line: opcode 2 gives "b10 !".
void vector(std::string& out, unsigned value, int bits, char id) {
  out += 'b';
  out += binary(value, bits);
  out += ' ';
  out += id;
  out += '\n';
}

// Names come in kAllChecks order whatever order the bits were set in; the result is empty when no
// check is set.
std::string checkList(std::uint8_t checks, char sep, bool quoted) {
  std::string out;
  for (const Check c : kAllChecks) {
    if (!(checks & c)) continue;
    if (!out.empty()) out += sep;
    if (quoted) out += '"';
    out += checkName(c);
    if (quoted) out += '"';
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Case-insensitive comparison, byte by byte. Each byte is cast to unsigned char before tolower, so
// bytes above 0x7F never reach it as negative values.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The run's own log lines that a saved log holds around the trace.
bool isLogLine(std::string_view line) {
  static constexpr std::string_view kLines[] = {"Emulator Started.", "Stopping Emulator...", "Emulator Stopped.",
                                                "Disconnected."};
  // An empty line counts as a log line, so a blank line in a saved log is skipped rather than
  // reported.
  if (line.empty()) return true;
  if (std::find(std::begin(kLines), std::end(kLines), line) != std::end(kLines)) return true;
  // "Error: N" when a run failed.
  constexpr std::string_view kError = "Error: ";
  // At least one digit must follow "Error: ", and nothing but digits; a bare "Error: " is garbage.
  if (line.starts_with(kError) && line.size() > kError.size() &&
      std::all_of(line.begin() + static_cast<std::ptrdiff_t>(kError.size()), line.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return false;
}

}  // namespace

std::string_view formatName(Format f) { return kFormatNames[static_cast<std::size_t>(f)]; }

// Linear search; the index of the name found is the enum value.
std::optional<Format> formatOf(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i)
    if (sameText(name, kFormatNames[i])) return static_cast<Format>(i);
  return std::nullopt;
}

FormatWriter::FormatWriter(Format f, Geometry g) : format_(f), g_(std::move(g)) {}

// Only CSV and VCD have a header; the other formats start with nothing. The six VCD variables are
// declared with widths 2, 3, 14, 16, 4 and 1, the same widths write() uses for their values.
std::string FormatWriter::begin() {
  switch (format_) {
    case Format::Csv: return "seq,time_us,raw,opcode,instruction,address,first_byte,byte_count,checks\n";
    case Format::Vcd: {
      std::string out = "$version quillet trace $end\n$comment model " + g_.model +
                        "; time n is trace word n; instruction: 0 READ, 1 WRITE, 2 ERASE, 3 EWEN, 4 EWDS, "
                        "5 ERAL, 6 WRAL, 7 unknown; checks: 1 write-not-enabled, 2 address-too-wide, "
                        "4 not-this-model, 8 words-lost $end\n"
                        "$timescale 1 us $end\n$scope module trace $end\n";
      const auto var = [&](int bits, char id, const char* name) {
        out += "$var wire " + std::to_string(bits) + " " + id + " " + name + " $end\n";
      };
      var(2, kVcdOpcode, "opcode");
      var(3, kVcdInstruction, "instruction");
      var(14, kVcdAddress, "address");
      var(16, kVcdRaw, "raw");
      var(4, kVcdChecks, "checks");
      var(1, kVcdWord, "word");
      out += "$upscope $end\n$enddefinitions $end\n";
      return out;
    }
    default: return {};
  }
}

// buf holds the fixed fields; snprintf writes at most sizeof buf bytes into it.
std::string FormatWriter::write(const Access& a) {
  char buf[160];
  switch (format_) {
    case Format::Raw: return rawText(a.word) + "\n";
    case Format::Text: return decodedLine(a, g_) + "\n";
    case Format::Csv: {
      // An unknown time (-1) becomes an empty field, not -1.
      std::string out = std::to_string(a.seq) + "," + (a.atUs >= 0 ? std::to_string(a.atUs) : std::string()) + ",";
      std::snprintf(buf, sizeof buf, "%s,%u,%s,%u,%u,%u,", rawText(a.word).c_str(), unsigned{a.opcode()},
                    std::string(instructionName(a.instruction)).c_str(), unsigned{a.address}, a.firstByte,
                    a.byteCount);
      out += buf;
      out += checkList(a.checks, ';', false);
      out += '\n';
      return out;
    }
    case Format::Jsonl: {
      std::string out = "{\"seq\":" + std::to_string(a.seq) +
                        ",\"time_us\":" + (a.atUs >= 0 ? std::to_string(a.atUs) : std::string("null"));
      // The checks array is opened here and closed after checkList, which quotes each name for
      // JSON.
      std::snprintf(buf, sizeof buf,
                    ",\"raw\":\"%s\",\"word\":%u,\"opcode\":%u,\"instruction\":\"%s\",\"address\":%u,"
                    "\"first_byte\":%u,\"byte_count\":%u,\"checks\":[",
                    rawText(a.word).c_str(), unsigned{a.word}, unsigned{a.opcode()},
                    std::string(instructionName(a.instruction)).c_str(), unsigned{a.address}, a.firstByte,
                    a.byteCount);
      out += buf;
      out += checkList(a.checks, ',', true);
      out += "]}\n";
      return out;
    }
    case Format::Vcd: {
      const auto ins = static_cast<std::uint8_t>(a.instruction);
      // The timestamp is the sequence number, so a gap in seq shows as a gap in time.
      std::string out = "#" + std::to_string(a.seq) + "\n";
      // lastSeq_ is empty until the first word. That word dumps every variable inside $dumpvars
      // ... $end; later words emit only the vectors whose value changed.
      const bool first = !lastSeq_;
      if (first) out += "$dumpvars\n";
      // Opcode and address are compared with fields cut from lastWord_. After 0x8010, the word
      // 0x8011 re-emits only address and raw, plus checks if they differ.
      if (first || a.opcode() != lastWord_ >> 14) vector(out, a.opcode(), 2, kVcdOpcode);
      if (first || ins != lastIns_) vector(out, ins, 3, kVcdInstruction);
      if (first || a.address != (lastWord_ & 0x3FFF)) vector(out, a.address, 14, kVcdAddress);
      if (first || a.word != lastWord_) vector(out, a.word, 16, kVcdRaw);
      if (first || a.checks != lastChecks_) vector(out, a.checks, 4, kVcdChecks);
      // The word signal starts at 1 and flips on every later word, so two identical words in a row
      // still make an edge while the vectors stay unchanged.
      toggle_ = first ? true : !toggle_;
      // A one-bit signal is written as a scalar change, the value then the id with no space: "1&".
      out += toggle_ ? "1" : "0";
      out += kVcdWord;
      out += '\n';
      if (first) out += "$end\n";
      lastSeq_ = a.seq;
      lastWord_ = a.word;
      lastIns_ = ins;
      lastChecks_ = a.checks;
      return out;
    }
  }
  // Reached only for a Format value outside the five named ones.
  return {};
}

std::string FormatWriter::end() {
  // The last word lasts one time unit, so a viewer shows it.
  if (format_ == Format::Vcd && lastSeq_) return "#" + std::to_string(*lastSeq_ + 1) + "\n";
  return {};
}

std::string summaryText(const Stats& s, std::size_t hottest) {
  const Geometry& g = s.geometry();
  std::string out = "Trace summary, " + g.model + ": " + std::to_string(s.words()) + " words\n ";
  for (std::size_t i = 0; i < kInstructionCount; ++i) {
    const auto ins = static_cast<Instruction>(i);
    // Unknown is listed only when some word decoded to it; the seven named instructions always
    // appear, even at zero.
    if (ins == Instruction::Unknown && s.count(ins) == 0) continue;
    out += " " + std::string(instructionName(ins)) + " " + std::to_string(s.count(ins));
  }
  char buf[160];
  // readCoverage is a fraction, scaled to percent here: 64 of 128 addresses read prints 50.0%.
  std::snprintf(buf, sizeof buf,
                "\n  Addresses touched: %u of %u; read at least once: %u (%.1f%% of the memory)\n",
                s.addressesTouched(), g.addresses(), s.addressesRead(), 100.0 * s.readCoverage());
  out += buf;
  const auto hot = s.hottest(hottest);
  if (!hot.empty()) {
    out += "  Hottest addresses:";
    // Enough hex digits for the address field, capped at 14 bits and at least 1: 7 bits gives (7 +
    // 3) / 4 = 2 digits, 14 bits gives 4.
    const int digits = std::max(1, (std::min<int>(g.addrBits, 14) + 3) / 4);
    for (const std::uint32_t a : hot) {
      const AddressCounts c = s.at(a);
      std::snprintf(buf, sizeof buf, " 0x%0*X (%llu: %u R, %u W, %u E)", digits, a,
                    static_cast<unsigned long long>(c.total()), c.reads, c.writes, c.erases);
      // hottest gives distinct addresses, so only the first entry goes without a leading comma.
      out += (a == hot.front() ? "" : ",");
      out += buf;
    }
    out += "\n";
  }
  out += "  Checks:\n";
  for (const Check c : kAllChecks)
    out += "    " + std::string(checkName(c)) + ": " + std::to_string(s.flagged(c)) + "  (" +
           std::string(checkSentence(c)) + ")\n";
  return out;
}

LineKind readLine(std::string_view line, std::uint16_t& word) {
  // A word line is exactly seven characters with the colon third. Its six hex digits are read in
  // turn, and reading stops at the first character that is not hex.
  if (line.size() == 7 && line[2] == ':') {
    int v[6];
    const std::size_t at[6] = {0, 1, 3, 4, 5, 6};
    bool hex = true;
    for (std::size_t i = 0; i < 6; ++i) hex = hex && (v[i] = hexDigit(line[at[i]])) >= 0;
    // The first field is W >> 14 and the second W & 0x3FFF: anything larger is no word.
    if (hex && v[0] == 0 && v[1] <= 3 && v[2] <= 3) {
      // "02:0010" gives v = 0,2,0,0,1,0 and word 2 << 14 | 0x10 = 0x8010, a READ of address 0x10.
      word = static_cast<std::uint16_t>(v[1] << 14 | v[2] << 12 | v[3] << 8 | v[4] << 4 | v[5]);
      return LineKind::Word;
    }
  }
  // A line that fails as a word may still be a log line; anything else is garbage.
  return isLogLine(line) ? LineKind::Log : LineKind::Garbage;
}

// A line may arrive split across any number of feed() calls; partial_ holds its start between
// them.
void TraceTextReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    if (nl == std::string_view::npos) {
      // Keep the start of an unfinished line; past kLongestLine it is garbage anyway.
      const std::size_t room = kLongestLine - std::min(kLongestLine, partial_.size());
      partial_.append(piece.substr(0, room));
      // Records that bytes past kLongestLine were dropped; it is cleared when the line ends.
      overlong_ = overlong_ || piece.size() > room;
      return;
    }
    // The common case: a whole line inside one piece is taken in place, without copying.
    if (partial_.empty() && !overlong_) {
      take(piece, true);
    } else {
      // The line's end joins the start kept in partial_, again capped at kLongestLine, and the
      // joined line is taken.
      const std::size_t room = kLongestLine - std::min(kLongestLine, partial_.size());
      partial_.append(piece.substr(0, room));
      take(partial_, true);
      partial_.clear();
      overlong_ = false;
    }
    // Skips the newline; a '\r' before it is removed later by take().
    bytes.remove_prefix(nl + 1);
  }
}

// Only a last line without a newline is still pending here. It is taken with whole false, so a
// garbage remainder is reported as cut off, while a complete word still counts as a word.
void TraceTextReader::finish() {
  if (partial_.empty() && !overlong_) return;
  // partial_ is moved out and then cleared, because a moved-from string has no guaranteed
  // contents.
  const std::string last = std::move(partial_);
  partial_.clear();
  overlong_ = false;
  take(last, false);
}

void TraceTextReader::take(std::string_view line, bool whole) {
  // Every line counts toward the line number, whether word, log line or problem, starting at 1.
  ++line_;
  // Removes one trailing CR, so CR LF files read like LF files.
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::uint16_t word = 0;
  const LineKind kind = readLine(line, word);
  if (kind == LineKind::Word) {
    ++wordCount_;
    words_(word, line_);
    return;
  }
  // Log lines are neither words nor problems and count in neither total.
  if (kind == LineKind::Log) return;
  ++problemCount_;
  Problem p;
  p.line = line_;
  p.text = std::string(line.substr(0, kShownChars));
  // A cut-off word looks like the start of one: "02:00".
  p.cutOff = !whole;
  problems_(p);
}

std::string problemText(const TraceTextReader::Problem& p) {
  std::string text;
  for (const char c : p.text) {
    const auto u = static_cast<unsigned char>(c);
    // Printable ASCII is kept. A control or non-ASCII byte is shown as \xNN, so the message stays
    // on one readable line.
    if (u >= 0x20 && u < 0x7F) {
      text += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      text += buf;
    }
  }
  return "line " + std::to_string(p.line) + (p.cutOff ? ": the last line is cut off: '" : ": not a trace word: '") +
         text + "'";
}

}  // namespace quillet::trace
