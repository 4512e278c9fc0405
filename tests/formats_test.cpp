// A trace written for other tools, and a saved trace read back: what a script, a spreadsheet or
// a waveform viewer gets, and what a file with damage in it still gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/formats.h"

namespace quillet::trace {
namespace {

// A short run on a 93c46 8bit: a read, a write before EWEN, EWEN, the same write, a read too
// wide for the model, and one after a lost word.
std::vector<Access> shortRun(const Geometry& g) {
  // The Decoder keeps state across words: the EWEN makes the later identical WRITE pass, and
  // lost() marks only the next word. Each raw word is written as its top two bits and low 14 bits:
  // 0x8010 gives opcode 2 and address 0x0010, shown as 02:0010.
  Decoder d(g);
  std::vector<Access> run;
  run.push_back(d.next(0x8010, 100));  // 02:0010 READ
  run.push_back(d.next(0x4011, 150));  // 01:0011 WRITE, not enabled
  // Time -1 is unknown: an empty CSV field, JSON null.
  run.push_back(d.next(0x0060, -1));   // 00:0060 EWEN, time unknown
  run.push_back(d.next(0x4011, 300));  // 01:0011 WRITE
  // Address 0x80 is 128, past the 128 addresses 0..127 this model has, so it carries no bytes.
  run.push_back(d.next(0x8080, 310));  // 02:0080 READ, too wide
  d.lost();
  run.push_back(d.next(0x8080, 320));  // the same word again, after a gap
  return run;
}

// Concatenates begin(), one write() per access and end(), which is all a writer emits for a run.
std::string written(Format f, const Geometry& g) {
  FormatWriter w(f, g);
  std::string out = w.begin();
  for (const Access& a : shortRun(g)) out += w.write(a);
  return out + w.end();
}

// Checks ride along with each word. In CSV several checks are joined by ';', and a word whose
// address is too wide has first_byte 0 and byte_count 0.
TEST(TraceFormat, EachFormatKeepsTheRawWordBesideItsMeaning) {
  const Geometry g = *Geometry::ofName("93c46 8bit");
  EXPECT_EQ(written(Format::Raw, g), "02:0010\n01:0011\n00:0060\n01:0011\n02:0080\n02:0080\n");
  EXPECT_EQ(written(Format::Csv, g),
            "seq,time_us,raw,opcode,instruction,address,first_byte,byte_count,checks\n"
            "0,100,02:0010,2,READ,16,16,1,\n"
            "1,150,01:0011,1,WRITE,17,17,1,write-not-enabled\n"
            "2,,00:0060,0,EWEN,96,0,0,\n"
            "3,300,01:0011,1,WRITE,17,17,1,\n"
            "4,310,02:0080,2,READ,128,0,0,address-too-wide\n"
            "5,320,02:0080,2,READ,128,0,0,address-too-wide;words-lost\n");
  const std::string jsonl = written(Format::Jsonl, g);
  EXPECT_EQ(jsonl.substr(0, jsonl.find('\n') + 1),
            "{\"seq\":0,\"time_us\":100,\"raw\":\"02:0010\",\"word\":32784,\"opcode\":2,\"instruction\":\"READ\","
            "\"address\":16,\"first_byte\":16,\"byte_count\":1,\"checks\":[]}\n");
  EXPECT_NE(jsonl.find("\"seq\":2,\"time_us\":null,\"raw\":\"00:0060\""), std::string::npos);
  EXPECT_NE(jsonl.find("\"checks\":[\"address-too-wide\",\"words-lost\"]}\n"), std::string::npos);
  const std::string text = written(Format::Text, g);
  EXPECT_EQ(text.substr(0, text.find('\n')), "#0  02:0010  READ   addr 0x10  bytes 0x0010");
  EXPECT_NE(text.find("#5  02:0080  READ   addr 0x80  bytes -  ! The address is wider than the model's address "
                      "field.  ! Trace words were lost just before this one.\n"),
            std::string::npos);
}

// VCD timestamps are sequence numbers, not time_us. After the $dumpvars block, a word writes only
// the signals that changed: #5 repeats #4's word, so only % (0010 becoming 1010 as words-lost
// joins) and the & toggle appear. The & toggle flips on every word so that a repeat still shows. A
// final #6 closes the last word.
TEST(TraceFormat, VcdWritesOnlyWhatChangedAndTogglesOnEveryWord) {
  const Geometry g = *Geometry::ofName("93c46 8bit");
  const std::string vcd = written(Format::Vcd, g);
  ASSERT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
  ASSERT_NE(vcd.find("$var wire 14 # address $end"), std::string::npos);
  // 21 is the length of "$enddefinitions $end\n", so body starts at the first timestamp.
  const std::string body = vcd.substr(vcd.find("$enddefinitions $end\n") + 21);
  EXPECT_EQ(body,
            "#0\n$dumpvars\nb10 !\nb000 \"\nb00000000010000 #\nb1000000000010000 $\nb0000 %\n1&\n$end\n"
            "#1\nb01 !\nb001 \"\nb00000000010001 #\nb0100000000010001 $\nb0001 %\n0&\n"
            "#2\nb00 !\nb011 \"\nb00000001100000 #\nb0000000001100000 $\nb0000 %\n1&\n"
            "#3\nb01 !\nb001 \"\nb00000000010001 #\nb0100000000010001 $\n0&\n"
            "#4\nb10 !\nb000 \"\nb00000010000000 #\nb1000000010000000 $\nb0010 %\n1&\n"
            "#5\nb1010 %\n0&\n"
            "#6\n");
  FormatWriter empty(Format::Vcd, g);
  // A writer that was given no words writes nothing at its end.
  EXPECT_EQ(empty.end(), "");
}

TEST(TraceFormat, NamesAndTheSummary) {
  for (const Format f : {Format::Raw, Format::Text, Format::Csv, Format::Jsonl, Format::Vcd})
    EXPECT_EQ(formatOf(formatName(f)), f);
  // Names are matched without regard to case, and an unknown name gives an empty result.
  EXPECT_EQ(formatOf("CSV"), Format::Csv);
  EXPECT_FALSE(formatOf("json"));

  const Geometry g = *Geometry::ofName("93c46 8bit");
  Stats s(g);
  for (const Access& a : shortRun(g)) s.add(a);
  // The 2 limits the hottest list to two entries, ranked by count. READ 3 counts both too-wide
  // reads, but "touched" counts only 0x10 and 0x11, which are inside the 128. One address read out
  // of 128 is 0.78%, shown as 0.8%.
  EXPECT_EQ(summaryText(s, 2),
            "Trace summary, 93c46 8bit: 6 words\n"
            "  READ 3 WRITE 2 ERASE 0 EWEN 1 EWDS 0 ERAL 0 WRAL 0\n"
            "  Addresses touched: 2 of 128; read at least once: 1 (0.8% of the memory)\n"
            "  Hottest addresses: 0x11 (2: 0 R, 2 W, 0 E), 0x10 (1: 1 R, 0 W, 0 E)\n"
            "  Checks:\n"
            "    write-not-enabled: 1  (Writes are not enabled (no EWEN since the run started, or EWDS since): a "
            "real chip ignores this.)\n"
            "    address-too-wide: 2  (The address is wider than the model's address field.)\n"
            "    not-this-model: 0  (No instruction of this model has this opcode and address.)\n"
            "    words-lost: 1  (Trace words were lost just before this one.)\n");
}

// Words with the 1-based line each came from, and each problem as text.
struct Read {
  std::vector<std::pair<std::uint16_t, std::uint64_t>> words;  // word, line
  std::vector<std::string> problems;
};

// finish() is what reports a last line that has no line end.
Read readAll(const std::vector<std::string>& pieces) {
  Read r;
  TraceTextReader reader([&](std::uint16_t w, std::uint64_t line) { r.words.emplace_back(w, line); },
                         [&](const TraceTextReader::Problem& p) { r.problems.push_back(problemText(p)); });
  for (const std::string& p : pieces) reader.feed(p);
  reader.finish();
  return r;
}

TEST(TraceText, ASavedLogGivesItsWordsAndNamesEveryOtherLine) {
  // The window's Save Log after a run, CR LF line ends, with damage a user may meet.
  const std::string saved =
      "Emulator Started.\r\n\r\n02:0010\r\n01:0011\r\nhello\r\n00:0060\r\n04:0010\r\n02:4000\r\n"
      "02:031a\r\nStopping Emulator...\r\n03:3FFF\r\nEmulator Stopped.\r\n\r\n02:00";
  // Line numbers count blank lines too. "02:031a" is accepted in lowercase. 03:3FFF is the largest
  // word, 0xFFFF.
  const std::vector<std::pair<std::uint16_t, std::uint64_t>> words = {
      {0x8010, 3}, {0x4011, 4}, {0x0060, 6}, {0x831A, 9}, {0xFFFF, 11}};
  // 04 exceeds the two-bit opcode and 4000 exceeds the 14-bit address, so both lines are rejected.
  // "02:00" at the end is too short to be a word.
  const std::vector<std::string> problems = {"line 5: not a trace word: 'hello'",
                                             "line 7: not a trace word: '04:0010'",
                                             "line 8: not a trace word: '02:4000'",
                                             "line 14: the last line is cut off: '02:00'"};
  // Whole, and in pieces that cut lines and line ends anywhere.
  for (const std::size_t size : {saved.size(), std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < saved.size(); i += size) pieces.push_back(saved.substr(i, size));
    const Read r = readAll(pieces);
    EXPECT_EQ(r.words, words) << "pieces of " << size;
    EXPECT_EQ(r.problems, problems) << "pieces of " << size;
  }
  // A whole word as the last line needs no line end.
  EXPECT_EQ(readAll({"02:0010\n01:0011"}).words.size(), 2u);
  EXPECT_TRUE(readAll({"02:0010\n01:0011"}).problems.empty());
}

TEST(TraceText, GarbageIsShownBoundedAndPrintable) {
  const std::string longLine(100000, 'x');
  const Read r = readAll({"02:0010\n", longLine, longLine, "\n\x01\xFF" "bin\n02:0011\n"});
  EXPECT_EQ(r.words.size(), 2u);
  EXPECT_EQ(r.words[1].second, 4u);
  ASSERT_EQ(r.problems.size(), 2u);
  // A long line is shown by its first 60 characters only.
  EXPECT_EQ(r.problems[0], "line 2: not a trace word: '" + std::string(60, 'x') + "'");
  // Unprintable bytes are shown as \x followed by two uppercase hex digits.
  EXPECT_EQ(r.problems[1], "line 3: not a trace word: '\\x01\\xFFbin'");
}

}  // namespace
}  // namespace quillet::trace
