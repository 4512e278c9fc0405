// The trace batcher hands the window's thread the words and the gaps between them in the order
// the reader posted them, however flushes and a clear's partial flush split them.
#include <atomic>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "app/trace_batcher.h"
#include "tests/app/window_fixture.h"

using namespace quillet;

namespace {

// A batch as text: each word as the letter it holds, "|" for a gap.
void render(const app::TraceBatch& b, std::string& out) {
  auto gap = b.gaps.begin();
  for (std::size_t i = 0; i <= b.words.size(); ++i) {
    for (; gap != b.gaps.end() && *gap == i; ++gap) out += '|';
    if (i < b.words.size()) out += static_cast<char>(b.words[i]);
  }
}

// Posts "ab|c" as words a, b, a gap, word c.
void postText(app::TraceBatcher& b, const std::string& text) {
  for (const char c : text) {
    if (c == '|')
      b.postGap();
    else
      b.post({static_cast<std::uint16_t>(c)});
  }
}

}  // namespace

class TraceBatcherTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A clear's flush of the first n words: a gap stays with the word it came before, and what
  // it leaves (a gap alone too) comes with the next flush.
  void partialFlushKeepsGapsWithTheirWords() {
    struct Case {
      const char* posted;
      std::uint64_t upTo;
      const char* first;  // what flushUpTo shows
      const char* rest;   // what the queued flush shows then
    };
    const Case cases[] = {
        {"ab|c", 2, "ab", "|c"}, {"a|bc", 2, "a|b", "c"},  {"ab|", 2, "ab", "|"},
        {"|ab", 0, "", "|ab"},   {"a||b", 1, "a", "||b"}, {"|a|b|", 2, "|a|b", "|"},
    };
    for (const Case& c : cases) {
      std::vector<std::string> shown;
      app::TraceBatcher b([&](const app::TraceBatch& batch) {
        shown.emplace_back();
        render(batch, shown.back());
      });
      postText(b, c.posted);
      b.flushUpTo(c.upTo);
      const std::string first = shown.empty() ? "" : shown.front();
      QCOMPARE(QString::fromStdString(first), QString::fromLatin1(c.first));
      shown.clear();
      QCoreApplication::processEvents();
      std::string rest;
      for (const auto& s : shown) rest += s;
      QCOMPARE(QString::fromStdString(rest), QString::fromLatin1(c.rest));
    }
  }

  // A reader thread posting words and gaps while the window's thread flushes them, whole or in
  // part: the window sees the same stream.
  void readerThreadStreamArrivesInOrder() {
    std::string posted, shown;
    app::TraceBatcher b([&](const app::TraceBatch& batch) { render(batch, shown); });
    for (int k = 0; k < 2000; ++k) {
      posted += static_cast<char>('a' + k % 26);
      if (k % 7 == 3) posted += '|';
      if (k % 11 == 5) posted += "||";
    }
    std::atomic<bool> done = false;
    std::thread reader([&] {
      postText(b, posted);
      done = true;
    });
    for (int i = 0; !done; ++i) {
      if (i % 3 == 0) b.flushUpTo(b.posted());
      QCoreApplication::processEvents();
    }
    reader.join();
    b.flush();
    QCOMPARE(QString::fromStdString(shown), QString::fromStdString(posted));
  }
};

QUILLET_WINDOW_TEST_MAIN(TraceBatcherTest)
#include "trace_batcher_test.moc"
