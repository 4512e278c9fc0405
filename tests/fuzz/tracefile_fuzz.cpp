// A saved trace read back (quillet-cli trace): any text, cut into pieces of any size, gives the
// same words and the same problems as the whole text does, each line is a word, passed over or
// a problem, and every word decodes, writes in every format and reads back as itself.
#include <vector>

#include "tests/fuzz/fuzz_bench.h"
#include "device/catalogue.h"
#include "trace/formats.h"

using namespace quillet;

namespace {

// One reading of a trace: each word with the line it came from, the line of each problem, and the
// reader's line count.
struct Seen {
  std::vector<std::pair<std::uint16_t, std::uint64_t>> words;
  std::vector<std::uint64_t> problems;
  std::uint64_t lines = 0;
};

// Feeds the text in pieces of the given size through the two callbacks, then checks that the
// reader's own counts match the callbacks and that no line yields both a word and a problem.
Seen readIn(std::string_view text, std::size_t piece) {
  Seen s;
  trace::TraceTextReader r([&](std::uint16_t w, std::uint64_t line) { s.words.emplace_back(w, line); },
                           [&](const trace::TraceTextReader::Problem& p) {
                             if (trace::problemText(p).empty()) fuzz::broken("a problem without a message");
                             s.problems.push_back(p.line);
                           });
  // substr on a string_view stops at the end, so the last piece may be shorter, for example 10
  // bytes in pieces of 4 feed 4, 4 and 2.
  for (std::size_t i = 0; i < text.size(); i += piece) r.feed(text.substr(i, piece));
  r.finish();
  if (r.wordCount() != s.words.size() || r.problemCount() != s.problems.size()) fuzz::broken("counts differ from calls");
  if (r.wordCount() + r.problemCount() > r.lines()) fuzz::broken("more words and problems than lines");
  s.lines = r.lines();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const int model = choose.pick(static_cast<int>(device::ee_microwire.size()));
  const std::size_t piece = static_cast<std::size_t>(choose.pick(64)) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A piece one longer than the text feeds it in a single call; empty text feeds nothing and only
  // finish runs.
  const Seen whole = readIn(text, text.size() + 1);
  const Seen pieces = readIn(text, piece);
  if (whole.words != pieces.words || whole.problems != pieces.problems || whole.lines != pieces.lines)
    fuzz::broken("pieces of " + std::to_string(piece) + " read otherwise than the whole text");
  std::uint64_t last = 0;
  for (const auto& [w, line] : whole.words) {
    // Line numbers start above 0 and must rise strictly, so one line gives at most one word, and
    // none may lie past the line count.
    if (line <= last || line > whole.lines) fuzz::broken("a word's line out of order");
    last = line;
  }

  // The model index comes from ee_microwire's range, and ofModel's result is used without a check.
  const trace::Geometry g = *trace::Geometry::ofModel(model);
  trace::Decoder d(g);
  trace::Stats stats(g);
  std::vector<trace::FormatWriter> writers;
  for (const auto f : {trace::Format::Raw, trace::Format::Text, trace::Format::Csv, trace::Format::Jsonl, trace::Format::Vcd})
    writers.emplace_back(f, g);
  // The header and footer text of each writer is not checked; only each access must write as
  // something.
  for (auto& w : writers) static_cast<void>(w.begin());
  for (const auto& [w, line] : whole.words) {
    const trace::Access a = d.next(w);
    stats.add(a);
    if (a.word != w) fuzz::broken("an access lost its raw word");
    std::uint16_t back = 0;
    // Each word's raw text must read back as a word line holding that same word.
    if (trace::readLine(trace::rawText(w), back) != trace::LineKind::Word || back != w)
      fuzz::broken("a word's raw text does not read back");
    for (auto& wr : writers)
      if (wr.write(a).empty()) fuzz::broken("an access written as nothing");
  }
  for (auto& w : writers) static_cast<void>(w.end());
  if (stats.words() != whole.words.size()) fuzz::broken("the summary counts otherwise");
  // Addresses touched are bounded by the geometry's address count, however many words repeat one
  // address.
  if (stats.addressesTouched() > g.addresses()) fuzz::broken("more addresses touched than the memory has");
  static_cast<void>(trace::summaryText(stats));
  return 0;
}
