// The log's lines in a compact form: a trace line is kept as its 16-bit word and formatted
// when it is read, any other line as its UTF-8 text. Every line is kept; lines past a memory
// budget go to an unnamed scratch file and are read back when asked for, so memory stays
// bounded however long a run lasts and only the scratch file grows with it.
//
// One thread owns a store (appends, reads, clears). A Snapshot taken on that thread can be
// written out on another while the store goes on growing or is cleared.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::files {
class SpillFile;
}

namespace quillet::logstore {

// A trace word's line: its text (text/trace_word.h), kept here for every word so that
// formatting one is a copy.
constexpr std::size_t kTraceLineSize = 7;
// The word a line carries when it is exactly the trace form of one (the form is one to one).
std::optional<std::uint16_t> traceWordOf(std::string_view line);
std::string_view traceText(std::uint16_t word);

struct StoreOptions {
  std::string spillFolder;                 // empty: everything stays in memory
  std::size_t memoryBudget = 8u << 20;     // compact bytes kept in memory before spilling
  std::uint32_t chunkLines = 4096;         // a chunk is the unit kept, spilled and read back
  std::size_t chunkBytes = 64u << 10;
};

namespace detail {
enum class Kind : std::uint8_t { Words, Mixed };
struct Chunk {
  std::uint64_t first = 0;  // index of its first line
  std::uint32_t count = 0;
  Kind kind = Kind::Words;
  std::uint32_t bytes = 0;      // compact size
  std::uint64_t textBytes = 0;  // size of its lines as text, line ends not counted
  std::shared_ptr<const std::string> data;  // null once spilled
  std::uint64_t offset = 0;                 // in the scratch file, once spilled
};
}  // namespace detail

// The lines a store held at one moment; safe to use on any thread.
class Snapshot {
 public:
  std::uint64_t size() const { return size_; }
  // Writes every line, each followed by '\n', to path; the file appears only whole and an
  // existing one stays as it was on failure. Throws files::FileError. A set cancel stops it
  // early, also leaving the file as it was.
  void save(const std::string& path, const std::atomic<bool>* cancel = nullptr) const;

 private:
  friend class LineStore;
  std::vector<detail::Chunk> chunks_;  // the open chunk last, as a copy
  std::shared_ptr<files::SpillFile> spill_;
  std::uint64_t size_ = 0;
};

class LineStore {
 public:
  using LineFn = std::function<void(std::uint64_t index, std::string_view text)>;

  explicit LineStore(StoreOptions options = {});
  ~LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  // Adds one line (its text holds no line end).
  void append(std::string_view line);
  // Adds the trace line of a word, as append(traceText(word)) would, without the text.
  void appendWord(std::uint16_t word);
  // Continues the last line with text; on an empty store it becomes the first line.
  void appendToLast(std::string_view text);
  // Forgets every line; the scratch file goes as soon as no snapshot holds it.
  void clear();

  std::uint64_t size() const { return size_; }
  std::string line(std::uint64_t index) const;
  // fn for each line of [first, first + count) that exists, in order.
  void forEach(std::uint64_t first, std::uint64_t count, const LineFn& fn) const;
  // Text size of the lines [first, first + count), line ends not counted.
  std::uint64_t textBytes(std::uint64_t first, std::uint64_t count) const;

  Snapshot snapshot() const;

  // Compact bytes held in memory (chunks kept, the open one and those read back).
  std::uint64_t memoryBytes() const;
  // Compact bytes in the scratch file, and the disk space it takes.
  std::uint64_t spilledBytes() const;
  std::uint64_t diskUse() const;
  // Why lines could not be spilled (then they stay in memory); empty while all is well.
  const std::string& spillError() const { return spillError_; }

 private:
  using Chunk = detail::Chunk;
  // A copy of the open chunk as a sealed one.
  Chunk openChunk() const;
  void sealOpen();
  // Seals the open chunk when it is full, before a line is added.
  void makeRoom();
  void spillOld();
  void putWord(std::uint16_t w);
  void putText(std::string_view text);
  std::shared_ptr<const std::string> bytesOf(std::size_t chunk) const;
  std::size_t chunkOf(std::uint64_t line) const;

  StoreOptions options_;
  std::vector<Chunk> sealed_;
  std::size_t firstInMemory_ = 0;  // chunks before it are spilled
  std::uint64_t sealedInMemory_ = 0;
  std::shared_ptr<files::SpillFile> spill_;
  std::string spillError_;
  std::uint64_t size_ = 0;

  // The open chunk: always holds the last line, so appendToLast needs no read back.
  std::string open_;
  detail::Kind openKind_ = detail::Kind::Words;
  std::uint32_t openCount_ = 0;
  std::uint64_t openText_ = 0;
  std::size_t lastRecord_ = 0;

  // Spilled chunks read back lately, newest first.
  mutable std::vector<std::pair<std::size_t, std::shared_ptr<const std::string>>> readBack_;
};

}  // namespace quillet::logstore
