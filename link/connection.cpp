#include "link/connection.h"

#include <algorithm>
#include <vector>

#include "link/protocol.h"

namespace quillet::link {

Timeouts createTimeouts() { return Timeouts{500, 0, 10000, 100, 1000}; }

Timeouts commandTimeouts(std::uint32_t c) { return Timeouts{1500, 0, c, 100, 1000}; }

std::uint8_t xorOf(const std::uint8_t* p, std::size_t n, std::uint8_t seed) {
  for (std::size_t i = 0; i < n; ++i) seed ^= p[i];
  return seed;
}

Connection::Connection(PortOpener opener, Clock& clock) : opener_(std::move(opener)), clock_(clock) {}

Connection::~Connection() { closecom(); }

bool Connection::createcom(const std::string& path, std::uint32_t baud, std::uint8_t parity,
                           std::uint8_t byteSize, std::uint8_t stopBits) {
  closecom();
  openFailure_ = {};
  gone_ = false;
  if (aborted_) return false;
  OpenResult opened = opener_ ? opener_(path) : nullptr;
  if (!opened) {
    openFailure_ = opened.failure();
    if (openFailure_.text.empty()) openFailure_.text = "cannot be opened";
  }
  std::unique_ptr<Port> p = opened.take();
  {
    std::lock_guard lock(handleMutex_);
    comHandle_ = std::move(p);
    // abort() may have come while the port was opening, when it had no port to wake.
    if (comHandle_ && aborted_) comHandle_->interrupt();
  }
  if (!comHandle_ || aborted_) return false;
  // A failing step leaves the port open; the caller's failure path closes it.
  if (!comHandle_->configure(LineSettings{baud, parity, byteSize, stopBits})) return false;
  timeouts_ = createTimeouts();
  return comHandle_->setTimeouts(timeouts_);
}

void Connection::comtimeouts(std::uint32_t readTotalConstant) {
  timeouts_ = commandTimeouts(readTotalConstant);
  if (Port* p = port()) p->setTimeouts(timeouts_);
}

namespace {
thread_local bool onReaderThread = false;
}  // namespace

std::size_t Connection::get(std::uint8_t* dst, std::size_t n) {
  Port* p = port();
  if (!p || n == 0) return 0;
  if (gone_) return 0;
  const std::size_t got = p->read(dst, n);
  // The trace or capture stream is no answer to a request.
  if (got > 0 && !onReaderThread) noteAnswer();
  if (got < n && p->gone()) noteGone();
  return got;
}

void Connection::noteGone() {
  if (gone_.exchange(true)) return;
  if (goneNotice_) goneNotice_();
}

bool Connection::lookForGone() {
  {
    std::lock_guard lock(handleMutex_);
    if (!comHandle_ || gone_) return gone_;
    if (!comHandle_->lookForGone()) return false;
  }
  noteGone();
  return true;
}

void Connection::markGone() {
  {
    std::lock_guard lock(handleMutex_);
    if (!comHandle_) return;
    // Wakes a read that waits on the port (a pulled adapter may not tell it so).
    comHandle_->interrupt();
  }
  noteGone();
}

void Connection::noteRequest() {
  std::lock_guard lock(exchangeMutex_);
  ++exchange_.step;
  exchange_.awaitingAnswer = true;
}

void Connection::noteAnswer() {
  std::lock_guard lock(exchangeMutex_);
  ++exchange_.step;
  exchange_.awaitingAnswer = false;
}

Connection::Exchange Connection::exchange() const {
  std::lock_guard lock(exchangeMutex_);
  return exchange_;
}

bool Connection::send(const std::uint8_t* src, std::size_t n) {
  Port* p = port();
  if (p && n > 0) noteRequest();
  std::size_t total = 0;
  for (std::size_t offset = 0; offset < n;) {
    const std::size_t chunk = std::min(kSendChunk, n - offset);
    if (p) total += p->write(src + offset, chunk);
    offset += chunk;  // a short chunk does not stop the rest
  }
  return total == n;
}

void Connection::setdtr() {
  if (Port* p = port()) {
    noteRequest();
    p->setDtr(true);
  }
}

void Connection::clrdtr() {
  if (Port* p = port()) {
    noteRequest();
    p->setDtr(false);
  }
}

void Connection::purgecom() {
  if (Port* p = port()) p->purge();
}

void Connection::draincom() {
  pause(200);
  const std::int64_t start = clock_.nowMs();
  Port* p = port();
  // Only shortens: the connect's drain already ends after 50 ms of silence.
  const bool shorten = quietDrain_ && p && timeouts_.readTotalConstant > kQuietDrainMs;
  if (shorten) p->setTimeouts(commandTimeouts(kQuietDrainMs));
  // One byte at a time: the drain ends after exactly one read timeout of silence.
  std::uint8_t scratch = 0;
  while (!aborted_ && get(&scratch, 1) > 0) {
    if (clock_.nowMs() - start >= kDrainBoundMs) break;
  }
  if (shorten) p->setTimeouts(timeouts_);
  purgecom();
}

bool Connection::waitsync(const std::function<void(int)>& step) {
  for (int tries = 1; tries <= 60; ++tries) {
    std::uint8_t byte = 0;
    const std::size_t n = get(&byte, 1);
    if (step) step(tries);
    if (n == 1 && byte == SYNC_BYTE) return true;
  }
  return false;
}

void Connection::closecom() {
  stopReader();
  std::unique_ptr<Port> old;
  {
    std::lock_guard lock(handleMutex_);
    old = std::move(comHandle_);
  }
  // old closes here, with no reader left on it.
}

bool Connection::isOpen() const {
  std::lock_guard lock(handleMutex_);
  return comHandle_ != nullptr;
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t code, std::span<const std::uint8_t> payload) {
  // Sized once and filled by index: one allocation, and no vector insert or std::copy for
  // GCC 12 to misread at -O2 as an out-of-bounds memcpy.
  std::vector<std::uint8_t> frame(payload.size() + 3);
  frame[0] = static_cast<std::uint8_t>((payload.size() + 1) & 0xFF);
  frame[1] = code;
  std::uint8_t check = code;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame[i + 2] = payload[i];
    check ^= payload[i];
  }
  frame.back() = check;
  return frame;
}

void Connection::send_cmd(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
  const std::vector<std::uint8_t> frame = encodeFrame(code, {payload, n});
  send(frame.data(), frame.size());  // failures show up as a missing reply
}

int Connection::get_cmd(std::span<std::uint8_t> dst) {
  if (get(&lengthByte_, 1) != 1) return -1;
  const std::size_t len = lengthByte_;
  const std::size_t want = len + 1;
  if (dst.size() < want) return -2;  // never write past the destination
  if (get(dst.data(), want) < want) return -2;
  if (xorOf(dst.data(), want) != 0) return -3;
  return static_cast<int>(len);
}

void Connection::pause(std::int64_t ms) {
  // Slices keep a close request from waiting out a long pause in real time.
  const std::int64_t end = clock_.nowMs() + ms;
  for (std::int64_t now = clock_.nowMs(); now < end && !aborted_ && !gone_; now = clock_.nowMs()) {
    clock_.sleepMs(std::min<std::int64_t>(end - now, 50));
  }
}

void Connection::abort() {
  aborted_ = true;
  std::lock_guard lock(handleMutex_);
  if (comHandle_) comHandle_->interrupt();
}

void Connection::startReader(ReadSink sink) {
  stopReader();
  readerStop_ = false;
  reader_ = std::thread([this, sink = std::move(sink)] {
    onReaderThread = true;
    readerLoop(sink);
  });
}

void Connection::readerLoop(const ReadSink& sink) {
  std::array<std::uint8_t, 4096> buf{};
  while (!readerStop_.load() && !gone_) {
    const std::int64_t start = clock_.nowMs();
    const std::size_t got = get(buf.data(), buf.size());
    if (got == 0) {
      // A port that is gone answers at once: keep to one read per timeout instead of spinning.
      const std::int64_t spent = clock_.nowMs() - start;
      if (spent < kReaderReadMs) clock_.sleepMs(kReaderReadMs - spent);
    }
    sink({buf.data(), got});
  }
}

void Connection::stopReader() {
  readerStop_ = true;
  if (reader_.joinable()) reader_.join();
}

}  // namespace quillet::link
