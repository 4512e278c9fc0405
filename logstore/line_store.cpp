#include "logstore/line_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/spill_file.h"
#include "files/whole_file.h"
#include "text/hex_digits.h"
#include "text/trace_word.h"

namespace quillet::logstore {

using detail::Chunk;
using detail::Kind;

// Compact forms of a chunk:
//   Words: [lo][hi] per line, nothing else.
//   Mixed: per line a record: varint 0 then [lo][hi] for a trace word, or varint n + 1
//          then the n bytes of the text.
// A chunk starts as Words and becomes Mixed when its first other line comes.

namespace {

// Every trace line with its line end, so that formatting one is a copy.
struct TraceTable {
  std::array<char, 65536 * 8> text{};
  TraceTable() {
    for (std::uint32_t w = 0; w < 65536; ++w) {
      const auto line = traceWordChars(static_cast<std::uint16_t>(w));
      std::copy(line.begin(), line.end(), &text[w * 8]);
      text[w * 8 + kTraceLineSize] = '\n';
    }
  }
};

const TraceTable& traceTable() {
  static const TraceTable table;
  return table;
}

// A trace line's digits are upper case; a line with a lower-case one is not a trace line.
int upperHexDigit(char c) { return c >= 'a' && c <= 'f' ? -1 : hexDigit(c); }

void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::uint64_t getVarint(const char*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<std::uint8_t>(*p++);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

std::uint16_t wordAt(const char* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) | static_cast<std::uint8_t>(p[1]) << 8);
}

// Walks the lines of one chunk's bytes from line `from` on, calling fn(k, text) until fn
// returns false or the chunk ends.
template <class Fn>
void walk(Kind kind, const std::string& bytes, std::uint32_t count, std::uint32_t from, Fn&& fn) {
  if (kind == Kind::Words) {
    for (std::uint32_t k = from; k < count; ++k)
      if (!fn(k, traceText(wordAt(bytes.data() + 2 * std::size_t{k})))) return;
    return;
  }
  const char* p = bytes.data();
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t h = getVarint(p);
    std::string_view text;
    if (h == 0) {
      text = traceText(wordAt(p));
      p += 2;
    } else {
      text = std::string_view(p, h - 1);
      p += h - 1;
    }
    if (k >= from && !fn(k, text)) return;
  }
}

}  // namespace

std::optional<std::uint16_t> traceWordOf(std::string_view l) {
  if (l.size() != kTraceLineSize || l[0] != '0' || l[2] != ':') return std::nullopt;
  const int top = upperHexDigit(l[1]);
  const int d3 = upperHexDigit(l[3]);
  if (top < 0 || top > 3 || d3 < 0 || d3 > 3) return std::nullopt;
  int low = d3;
  for (std::size_t i = 4; i < 7; ++i) {
    const int d = upperHexDigit(l[i]);
    if (d < 0) return std::nullopt;
    low = low * 16 + d;
  }
  return static_cast<std::uint16_t>(top << 14 | low);
}

std::string_view traceText(std::uint16_t word) { return {&traceTable().text[std::size_t{word} * 8], kTraceLineSize}; }

// ---- LineStore ------------------------------------------------------------------------------

LineStore::LineStore(StoreOptions options) : options_(std::move(options)) {
  if (options_.chunkLines == 0) options_.chunkLines = 1;
}

LineStore::~LineStore() = default;

void LineStore::makeRoom() {
  if (openCount_ > 0 && (openCount_ >= options_.chunkLines || open_.size() >= options_.chunkBytes)) sealOpen();
}

void LineStore::append(std::string_view line) {
  // A line in the trace form is kept as its word, however it came.
  if (const auto w = traceWordOf(line)) return appendWord(*w);
  makeRoom();
  putText(line);
  ++openCount_;
  openText_ += line.size();
  ++size_;
}

void LineStore::appendWord(std::uint16_t word) {
  makeRoom();
  putWord(word);
  ++openCount_;
  openText_ += kTraceLineSize;
  ++size_;
}

void LineStore::putWord(std::uint16_t w) {
  lastRecord_ = open_.size();
  if (openKind_ == Kind::Mixed) open_.push_back('\0');
  open_.push_back(static_cast<char>(w & 0xFF));
  open_.push_back(static_cast<char>(w >> 8));
}

void LineStore::putText(std::string_view text) {
  if (openKind_ == Kind::Words) {
    // The chunk's words get their record marks.
    std::string mixed;
    mixed.reserve(open_.size() / 2 * 3 + text.size() + 8);
    for (std::size_t i = 0; i + 1 < open_.size(); i += 2) {
      mixed.push_back('\0');
      mixed.append(open_, i, 2);
    }
    open_.swap(mixed);
    openKind_ = Kind::Mixed;
  }
  lastRecord_ = open_.size();
  putVarint(open_, text.size() + 1);
  open_.append(text);
}

void LineStore::appendToLast(std::string_view text) {
  if (size_ == 0) {
    append(text);
    return;
  }
  if (openKind_ == Kind::Mixed) {
    // A text line grows in place: only its length mark is rewritten, so a long line built
    // from many pieces costs its own length, not its length times the pieces. A line short
    // enough to turn into a trace line goes the long way, to be kept as its word.
    const char* p = open_.data() + lastRecord_;
    const std::uint64_t h = getVarint(p);
    const std::size_t mark = static_cast<std::size_t>(p - (open_.data() + lastRecord_));
    if (h > 0 && h - 1 + text.size() > kTraceLineSize) {
      std::string newMark;
      putVarint(newMark, h + text.size());
      open_.replace(lastRecord_, mark, newMark);  // moves the text only when the mark grows
      open_.append(text);
      openText_ += text.size();
      return;
    }
  }
  std::string last;
  if (openKind_ == Kind::Words) {
    last = traceText(wordAt(open_.data() + lastRecord_));
  } else {
    const char* p = open_.data() + lastRecord_;
    const std::uint64_t h = getVarint(p);
    last = h == 0 ? std::string(traceText(wordAt(p))) : std::string(p, h - 1);
  }
  open_.resize(lastRecord_);
  --openCount_;
  openText_ -= last.size();
  --size_;
  if (openCount_ == 0) {
    open_.clear();
    openKind_ = Kind::Words;
  }
  last.append(text);
  append(last);
}

detail::Chunk LineStore::openChunk() const {
  Chunk c;
  c.first = size_ - openCount_;
  c.count = openCount_;
  c.kind = openKind_;
  c.bytes = static_cast<std::uint32_t>(open_.size());
  c.textBytes = openText_;
  c.data = std::make_shared<const std::string>(open_);  // exactly its size, no spare capacity
  return c;
}

void LineStore::sealOpen() {
  sealed_.push_back(openChunk());
  sealedInMemory_ += open_.size();
  open_.clear();
  openKind_ = Kind::Words;
  openCount_ = 0;
  openText_ = 0;
  lastRecord_ = 0;
  spillOld();
}

void LineStore::spillOld() {
  if (options_.spillFolder.empty() || !spillError_.empty()) return;
  // The oldest go first: the newest lines are the ones most likely to be looked at.
  while (sealedInMemory_ > options_.memoryBudget && firstInMemory_ < sealed_.size()) {
    Chunk& c = sealed_[firstInMemory_];
    try {
      if (!spill_) spill_ = files::SpillFile::create(options_.spillFolder);
      c.offset = spill_->append(c.data->data(), c.data->size());
    } catch (const std::exception& e) {
      spillError_ = e.what();  // the lines stay in memory instead
      return;
    }
    c.data.reset();
    sealedInMemory_ -= c.bytes;
    ++firstInMemory_;
  }
}

void LineStore::clear() {
  sealed_.clear();
  sealed_.shrink_to_fit();
  firstInMemory_ = 0;
  sealedInMemory_ = 0;
  spill_.reset();
  spillError_.clear();
  size_ = 0;
  std::string().swap(open_);
  openKind_ = Kind::Words;
  openCount_ = 0;
  openText_ = 0;
  lastRecord_ = 0;
  readBack_.clear();
}

std::size_t LineStore::chunkOf(std::uint64_t line) const {
  // The last chunk whose first line is at or before line.
  const auto it = std::upper_bound(sealed_.begin(), sealed_.end(), line,
                                   [](std::uint64_t l, const Chunk& c) { return l < c.first; });
  return static_cast<std::size_t>(it - sealed_.begin()) - 1;
}

std::shared_ptr<const std::string> LineStore::bytesOf(std::size_t index) const {
  const Chunk& c = sealed_[index];
  if (c.data) return c.data;
  for (std::size_t i = 0; i < readBack_.size(); ++i) {
    if (readBack_[i].first != index) continue;
    std::rotate(readBack_.begin(), readBack_.begin() + static_cast<std::ptrdiff_t>(i),
                readBack_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return readBack_.front().second;
  }
  auto bytes = std::make_shared<std::string>(c.bytes, '\0');
  spill_->readAt(c.offset, bytes->data(), bytes->size());
  // A screenful spans at most a few chunks; keeping a few more makes scrolling back and forth cheap.
  constexpr std::size_t kKept = 8;
  if (readBack_.size() >= kKept) readBack_.pop_back();
  readBack_.insert(readBack_.begin(), {index, bytes});
  return bytes;
}

void LineStore::forEach(std::uint64_t first, std::uint64_t count, const LineFn& fn) const {
  if (first >= size_ || count == 0) return;
  const std::uint64_t end = first + std::min(count, size_ - first);
  const std::uint64_t openFirst = size_ - openCount_;
  std::uint64_t at = first;
  if (!sealed_.empty() && at < openFirst) {
    for (std::size_t ci = chunkOf(at); ci < sealed_.size() && at < end; ++ci) {
      const Chunk& c = sealed_[ci];
      std::shared_ptr<const std::string> bytes;
      try {
        bytes = bytesOf(ci);
      } catch (const std::exception&) {
        // An unreadable scratch file shows those lines empty rather than ending the program.
        for (; at < end && at < c.first + c.count; ++at) fn(at, {});
        continue;
      }
      walk(c.kind, *bytes, c.count, static_cast<std::uint32_t>(at - c.first), [&](std::uint32_t k, std::string_view t) {
        if (at >= end) return false;
        fn(c.first + k, t);
        ++at;
        return true;
      });
    }
  }
  if (at < end) {
    walk(openKind_, open_, openCount_, static_cast<std::uint32_t>(at - openFirst), [&](std::uint32_t k, std::string_view t) {
      if (at >= end) return false;
      fn(openFirst + k, t);
      ++at;
      return true;
    });
  }
}

std::string LineStore::line(std::uint64_t index) const {
  std::string out;
  forEach(index, 1, [&](std::uint64_t, std::string_view t) { out = t; });
  return out;
}

std::uint64_t LineStore::textBytes(std::uint64_t first, std::uint64_t count) const {
  if (first >= size_ || count == 0) return 0;
  const std::uint64_t end = first + std::min(count, size_ - first);
  std::uint64_t total = 0;
  // Whole chunks from their totals; the partly covered ones line by line.
  std::uint64_t at = first;
  const auto partly = [&](std::uint64_t upTo) {
    forEach(at, upTo - at, [&](std::uint64_t, std::string_view t) { total += t.size(); });
    at = upTo;
  };
  const std::uint64_t openFirst = size_ - openCount_;
  if (!sealed_.empty() && at < openFirst) {
    for (std::size_t ci = chunkOf(at); ci < sealed_.size() && at < end; ++ci) {
      const Chunk& c = sealed_[ci];
      const std::uint64_t cEnd = c.first + c.count;
      if (at == c.first && cEnd <= end) {
        total += c.textBytes;
        at = cEnd;
      } else {
        partly(std::min(cEnd, end));
      }
    }
  }
  if (at < end) partly(end);
  return total;
}

Snapshot LineStore::snapshot() const {
  Snapshot s;
  s.chunks_.reserve(sealed_.size() + 1);
  s.chunks_ = sealed_;
  if (openCount_ > 0) s.chunks_.push_back(openChunk());
  s.spill_ = spill_;
  s.size_ = size_;
  return s;
}

std::uint64_t LineStore::memoryBytes() const {
  std::uint64_t read = 0;
  for (const auto& r : readBack_) read += r.second->size();
  return sealedInMemory_ + open_.size() + read;
}

std::uint64_t LineStore::spilledBytes() const { return spill_ ? spill_->size() : 0; }

std::uint64_t LineStore::diskUse() const { return spill_ ? spill_->diskUse() : 0; }

// ---- Snapshot -------------------------------------------------------------------------------

void Snapshot::save(const std::string& path, const std::atomic<bool>* cancel) const {
  files::WholeFileWriter out(path);
  constexpr std::size_t kBlock = 1u << 20;
  std::string block;
  block.reserve(kBlock + 64 * 1024);
  std::string bytes;
  const auto flushIfFull = [&] {
    if (block.size() < kBlock) return;
    out.write(block.data(), block.size());
    block.clear();
  };
  for (const Chunk& c : chunks_) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return;  // the writer drops its file
    const std::string* src = c.data.get();
    if (!src) {
      bytes.resize(c.bytes);
      spill_->readAt(c.offset, bytes.data(), bytes.size());
      src = &bytes;
    }
    if (c.kind == Kind::Words) {
      // The table holds each line with its end: one 8-byte copy per line.
      const std::size_t at = block.size();
      block.resize(at + std::size_t{c.count} * 8);
      char* dst = block.data() + at;
      const char* table = traceTable().text.data();
      for (std::uint32_t k = 0; k < c.count; ++k) std::memcpy(dst + 8 * std::size_t{k}, table + 8 * std::size_t{wordAt(src->data() + 2 * std::size_t{k})}, 8);
    } else {
      walk(c.kind, *src, c.count, 0, [&](std::uint32_t, std::string_view t) {
        block.append(t);
        block.push_back('\n');
        flushIfFull();
        return true;
      });
    }
    flushIfFull();
  }
  if (!block.empty()) out.write(block.data(), block.size());
  out.commit();
}

}  // namespace quillet::logstore
