// A run's trace as text for other tools, written one access at a time so a trace of hours
// costs no memory: the log's raw lines, the decoded lines, CSV, JSON lines and VCD. And the
// other way: the log's "TT:AAAA" lines read back from a saved trace, a piece at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trace/access.h"
#include "trace/stats.h"

namespace quillet::trace {

enum class Format { Raw, Text, Csv, Jsonl, Vcd };

// "raw", "text", "csv", "jsonl", "vcd"; formatOf takes them in any case.
std::string_view formatName(Format f);
std::optional<Format> formatOf(std::string_view name);

// Writes accesses in one format. What each call returns goes out in order: begin() first,
// then one piece per access, then end().
//   raw    the log's line: "02:0010"
//   text   decodedLine: "#12  02:0010  READ   addr 0x010  bytes 0x0010"
//   csv    a header row, then seq,time_us,raw,opcode,instruction,address,first_byte,
//          byte_count,checks (time_us empty when unknown; checks' names joined by ";")
//   jsonl  one object per line with the same fields (time_us null when unknown, checks a list)
//   vcd    one time unit per word (time n is word n); the vectors opcode, instruction (its
//          code in the order of Instruction: 0 READ ... 6 WRAL, 7 unknown), address, raw and
//          checks (the Check bits), and "word", which toggles on every word so two equal words
//          in a row still show as two
class FormatWriter {
 public:
  FormatWriter(Format f, Geometry g);

  std::string begin();
  std::string write(const Access& a);
  std::string end();

  Format format() const { return format_; }

 private:
  Format format_;
  Geometry g_;
  // VCD: the values last written, so only changes go out.
  std::optional<std::uint64_t> lastSeq_;
  std::uint16_t lastWord_ = 0;
  std::uint8_t lastIns_ = 0, lastChecks_ = 0;
  bool toggle_ = false;
};

// The summary a run's Stats give: counts per instruction, addresses touched, read coverage,
// the hottest addresses and every check's count with its sentence. Plain lines for a terminal.
std::string summaryText(const Stats& s, std::size_t hottest = 8);

// One line of a saved trace: a trace word, a line the run's log also holds that is no word
// ("Emulator Started.", an empty line, ...), or anything else.
enum class LineKind { Word, Log, Garbage };
LineKind readLine(std::string_view line, std::uint16_t& word);

// Reads a saved trace (`emu run --trace -o FILE`, or the window's Save Log) in pieces of any
// size: each "TT:AAAA" line gives a word, the run's own log lines and empty lines are passed
// over, and anything else, or a last line cut off before its end, is a problem with its line
// number. Line ends may be LF or CR LF.
class TraceTextReader {
 public:
  struct Problem {
    std::uint64_t line = 0;  // from 1
    std::string text;        // the line as it is, cut to 60 characters
    bool cutOff = false;     // the last line, without a line end, is no whole word
  };
  using WordSink = std::function<void(std::uint16_t word, std::uint64_t line)>;
  using ProblemSink = std::function<void(const Problem&)>;

  TraceTextReader(WordSink words, ProblemSink problems) : words_(std::move(words)), problems_(std::move(problems)) {}

  void feed(std::string_view bytes);
  // The file ended: a last line without its line end is read now.
  void finish();

  std::uint64_t lines() const { return line_; }
  std::uint64_t wordCount() const { return wordCount_; }
  std::uint64_t problemCount() const { return problemCount_; }

 private:
  void take(std::string_view line, bool whole);

  WordSink words_;
  ProblemSink problems_;
  std::string partial_;  // the start of a line whose end has not come yet (bounded below)
  bool overlong_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t wordCount_ = 0;
  std::uint64_t problemCount_ = 0;
};

// What a message about a problem says: "line 12: not a trace word: 'xyz'", or "line 40: the
// last line is cut off: '02:00'".
std::string problemText(const TraceTextReader::Problem& p);

}  // namespace quillet::trace
