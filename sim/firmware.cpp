/*
 * Simulates the device's firmware on the serial link for tests, driven by a caller-supplied clock
 * in milliseconds. Host writes go through onByte(), which collects length-prefixed, XOR-checked
 * frames for onFrame(), and onFrame() answers via reply() or emit(); the host reads the output
 * back with take(). advance() releases everything due from four sources in time order: raw bytes,
 * queued trace words, the trace script and sniffer lines. nextEventMs() tells the caller when the
 * next one falls due. DTR changes, RUN commands and poll bytes drive the state machine, while
 * events_ records what the host did and configured faults corrupt chosen replies.
 */
#include "sim/firmware.h"

#include <algorithm>

#include "link/protocol.h"

namespace quillet::sim {

using namespace quillet::link;

namespace {

// 0x20000 bytes, i.e. 128 KiB, for each simulated chip.
constexpr std::size_t kChipBytes = 0x20000;

// XOR of every byte; an empty vector gives 0.
std::uint8_t xorAll(const std::vector<std::uint8_t>& v) {
  std::uint8_t x = 0;
  for (std::uint8_t b : v) x ^= b;
  return x;
}

}  // namespace

// Emulation memory is always 2048 bytes of 0xFF, so it fits either size emuSize() reports.
Firmware::Firmware(Config config) : config_(std::move(config)), emuMem_(2048, 0xFF) {}

// Only the bytes a write accepted are recorded, so after an unplug limit these show the truncated
// stream.
std::vector<std::uint8_t> Firmware::hostBytes() const {
  std::vector<std::uint8_t> all;
  for (const auto& e : events_)
    if (e.kind == WireEvent::Kind::Write) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
  return all;
}

std::vector<std::size_t> Firmware::writeSizes() const {
  std::vector<std::size_t> sizes;
  for (const auto& e : events_)
    if (e.kind == WireEvent::Kind::Write) sizes.push_back(e.bytes.size());
  return sizes;
}

std::vector<std::uint8_t>& Firmware::chip(std::uint8_t family, std::uint8_t b1, std::uint8_t b2) {
  // Family, b1 and b2 packed into 24 bits; family 1, b1 0, b2 16 gives 0x010010.
  const std::uint32_t key = (std::uint32_t{family} << 16) | (std::uint32_t{b1} << 8) | b2;
  auto it = chips_.find(key);
  if (it == chips_.end()) {
    // A recognisable fill, different for each chip.
    std::vector<std::uint8_t> mem(kChipBytes);
    for (std::size_t a = 0; a < kChipBytes; ++a)
      mem[a] = static_cast<std::uint8_t>((a * 7 + (a >> 8) * 13 + key) & 0xFF);
    // Made on first use and kept, so chip writes persist for later reads.
    it = chips_.emplace(key, std::move(mem)).first;
  }
  return it->second;
}

std::size_t Firmware::emuSize() const {
  const auto& s = config_.signature;
  // 2048 only when the signature starts with these three bytes; anything else, shorter ones
  // included, gives 1024.
  const bool big = s.size() >= 3 && s[0] == 0x1E && s[1] == 0x95 && s[2] == 0x87;
  return big ? 2048 : 1024;
}

void Firmware::hostWrite(const std::uint8_t* data, std::size_t n, std::int64_t nowMs) {
  if (unplugged_) return;
  std::size_t accepted = n;
  if (config_.unplugAfterHostBytes) {
    const std::size_t limit = *config_.unplugAfterHostBytes;
    // With a limit of 10, 8 bytes already seen and n = 5, only 2 are accepted; reaching 10 then
    // unplugs and drops pending output.
    accepted = hostByteCount_ >= limit ? 0 : std::min(n, limit - hostByteCount_);
  }
  events_.push_back({WireEvent::Kind::Write, nowMs, {data, data + accepted}, false});
  // Output already due goes out before any reply these bytes cause.
  advance(nowMs);
  for (std::size_t i = 0; i < accepted; ++i) {
    ++hostByteCount_;
    onByte(data[i], nowMs);
  }
  if (config_.unplugAfterHostBytes && hostByteCount_ >= *config_.unplugAfterHostBytes) {
    unplugged_ = true;
    out_.clear();
  }
}

void Firmware::setDtr(bool raised, std::int64_t nowMs) {
  if (raised == dtr_) return;
  dtr_ = raised;
  events_.push_back({WireEvent::Kind::Dtr, nowMs, {}, raised});
  advance(nowMs);
  // With sniffNoEnd, a DTR change during a sniff is recorded and does nothing else.
  const bool ignorePulse = config_.sniffNoEnd && state_ == State::Sniffing;
  if (ignorePulse) return;
  // Lowering during a sniff sends the end byte; SniffEnded is kept through the drop so the next
  // raise knows a sniff preceded it.
  if (!raised) {
    if (state_ == State::Sniffing) {
      emit(SNIF_END_BYTE);
      state_ = State::SniffEnded;
    } else if (state_ != State::SniffEnded) {
      state_ = State::Off;
    }
    return;
  }
  const bool afterSniff = state_ == State::SniffEnded;
  reset(nowMs);
  if (afterSniff) {
    // After a sniff the ready byte follows sniffSyncDelayMs rather than readyDelayMs, or never
    // with sniffNoSync.
    readyAt_ = config_.sniffNoSync ? kNever : nowMs + config_.sniffSyncDelayMs;
  }
}

// The raw queue, emulation memory and chips survive a reset; frame, setup, trace words, script and
// stop answers do not.
void Firmware::reset(std::int64_t now) {
  state_ = State::Booting;
  readyAt_ = config_.sendReady ? now + config_.readyDelayMs : kNever;
  frame_.clear();
  setupDone_ = false;
  timed_.clear();
  script_.reset();
  stopAnswers_ = 0;
}

void Firmware::hostPurge(std::int64_t nowMs) {
  events_.push_back({WireEvent::Kind::Purge, nowMs, {}, false});
  // Only bytes already emitted are dropped; queued bytes not yet due still go out later.
  out_.clear();
}

void Firmware::advance(std::int64_t nowMs) {
  if (state_ == State::Booting && nowMs >= readyAt_) {
    for (std::uint8_t b : config_.beforeReady) emit(b);
    emit(SYNC_BYTE);
    state_ = State::Command;
    readyAt_ = kNever;
  }
  // Everything due goes out in the order it fell due, whichever queue holds it: a test byte
  // queued for now must not overtake trace words or sniffer text that were due earlier.
  const std::int64_t nowUs = nowMs * 1000;
  // The text that was due before a capture's own end goes out before its end byte.
  const std::int64_t endAtMs = sniffSelfEndAtMs();
  // With a self-end at 100 ms and now at 150 ms, only lines due by 100000 us are sent.
  const std::int64_t streamUs = endAtMs == kNever ? nowUs : std::min(nowUs, endAtMs * 1000);
  while (true) {
    const std::int64_t rawAt = raw_.empty() ? kNever : raw_.front().atUs;
    const std::int64_t timedAt = timed_.empty() ? kNever : timed_.front().atUs;
    const std::int64_t sniffAt = sniffStreaming() && nextSniffUs_ <= streamUs ? nextSniffUs_ : kNever;
    const std::int64_t scriptAt = scriptRunning() ? scriptNextUs_ : kNever;
    const std::int64_t first = std::min({rawAt, timedAt, sniffAt, scriptAt});
    // On equal times the order is trace words, script, sniff line, raw bytes.
    if (first > nowUs) break;
    if (timedAt == first) {  // on a tie the device's own output was queued first
      for (std::uint8_t b : timed_.front().bytes) emit(b);
      timed_.pop_front();
    } else if (scriptAt == first) {
      const std::uint16_t w = script_->next(emuMem_);
      if (scriptTraced_) {
        emit(static_cast<std::uint8_t>(w & 0xFF));
        emit(static_cast<std::uint8_t>(w >> 8));
        ++scriptWordsSent_;
      }
      // At least 1 us per step, so a zero interval cannot keep the loop on the same instant.
      scriptNextUs_ += std::max<std::int64_t>(config_.traceIntervalUs, 1);
    } else if (sniffAt == first) {
      for (char c : config_.sniffLines[sniffLine_]) emit(static_cast<std::uint8_t>(c));
      sniffLine_ = (sniffLine_ + 1) % config_.sniffLines.size();
      ++sniffLinesSent_;
      nextSniffUs_ += std::max<std::int64_t>(config_.sniffLineMs, 1) * 1000;
    } else {
      for (std::uint8_t b : raw_.front().bytes) emit(b);
      // raw_ is kept sorted by sendRaw(), so its front is the earliest.
      raw_.erase(raw_.begin());
    }
  }
  // After reset() the state is Booting, so the nested call sees no end time and cannot recurse
  // again.
  if (nowMs >= endAtMs) {
    emit(SNIF_END_BYTE);
    reset(endAtMs);
    readyAt_ = config_.sniffNoSync ? kNever : endAtMs + config_.sniffSelfEndSyncDelayMs;
    advance(nowMs);  // the ready byte may be due already
  }
}

bool Firmware::sniffStreaming() const {
  return state_ == State::Sniffing && !config_.sniffLines.empty() &&
         (!config_.sniffLineLimit || sniffLinesSent_ < *config_.sniffLineLimit);
}

std::int64_t Firmware::sniffSelfEndAtMs() const {
  if (state_ != State::Sniffing || !config_.sniffEndAfterMs) return kNever;
  return sniffStartMs_ + *config_.sniffEndAfterMs;
}

bool Firmware::scriptRunning() const { return state_ == State::Emulating && script_ && !script_->done(); }

// Microsecond times are rounded up, so 1500 us gives 2 ms and advancing to that millisecond
// releases it; kNever means nothing is scheduled.
std::int64_t Firmware::nextEventMs() const {
  std::int64_t next = sniffSelfEndAtMs();
  if (scriptRunning()) next = std::min(next, (scriptNextUs_ + 999) / 1000);
  if (state_ == State::Booting) next = std::min(next, readyAt_);
  if (!timed_.empty()) next = std::min(next, (timed_.front().atUs + 999) / 1000);
  if (!raw_.empty()) next = std::min(next, (raw_.front().atUs + 999) / 1000);
  if (sniffStreaming()) next = std::min(next, (nextSniffUs_ + 999) / 1000);
  return next;
}

void Firmware::sendRaw(std::vector<std::uint8_t> bytes, std::int64_t atMs) {
  Timed t{atMs * 1000, std::move(bytes)};
  // upper_bound places a new entry after any with the same time, so bytes sent for one moment keep
  // their order.
  auto it = std::upper_bound(raw_.begin(), raw_.end(), t.atUs, [](std::int64_t us, const Timed& x) { return us < x.atUs; });
  raw_.insert(it, std::move(t));
}

// Moves up to n of the oldest bytes out and returns how many; 0 when nothing is pending.
std::size_t Firmware::take(std::uint8_t* dst, std::size_t n) {
  const std::size_t k = std::min(n, out_.size());
  std::copy_n(out_.begin(), k, dst);
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(k));
  return k;
}

void Firmware::onByte(std::uint8_t b, std::int64_t now) {
  switch (state_) {
    case State::Emulating:
    case State::Stopping:
      // While emulating or stopping, only the poll byte has an effect; every other byte is
      // dropped.
      if (b == POLL_BYTE) onPoll(now);
      return;
    case State::Command:
      break;
    default:
      return;  // held in reset, booting or sniffing: the byte goes nowhere
  }
  frame_.push_back(b);
  // Length 4 means 6 bytes: the length, the code, 3 payload bytes and the check.
  const std::size_t total = std::size_t{frame_[0]} + 2;  // length, code + payload, check
  if (frame_.size() < total) return;
  std::vector<std::uint8_t> frame;
  frame.swap(frame_);
  // A length of 0 makes a 2-byte frame, which is discarded here.
  if (frame.size() < 3) return;  // a zero length carries no command
  const std::uint8_t code = frame[1];
  std::vector<std::uint8_t> payload(frame.begin() + 2, frame.end() - 1);
  // Code, payload and check must XOR to zero: code 0x10 with payload {0x01} needs check 0x11.
  if (xorAll(payload) ^ code ^ frame.back()) return;  // bad check byte: ignored
  onFrame(code, payload, now);
}

const CommandFault* Firmware::faultFor(std::uint8_t code) {
  // Counts from 1 for each code; a fault with nth 0 fires every time, and the first match in the
  // list wins.
  const int count = ++commandCount_[code];
  for (const auto& f : faults_)
    if (f.command == code && (f.nth == 0 || f.nth == count)) return &f;
  return nullptr;
}

void Firmware::reply(std::uint8_t code, const std::vector<std::uint8_t>& bodyIn) {
  const CommandFault* f = faultFor(code);
  std::vector<std::uint8_t> body = bodyIn;
  const ReplyFault kind = f ? f->kind : ReplyFault::None;
  if (kind == ReplyFault::Silent) return;
  // Each fault kind changes the frame differently: WrongLength sends that many zero bytes and
  // Status overwrites the first body byte.
  if (kind == ReplyFault::WrongLength) body.assign(static_cast<std::size_t>(f->faultLength), 0x00);
  if (kind == ReplyFault::Status && !body.empty()) body[0] = f->faultStatus;
  std::vector<std::uint8_t> frame;
  frame.push_back(static_cast<std::uint8_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(xorAll(body));
  if (kind == ReplyFault::BadCheck) frame.back() ^= 0x55;
  // A body of 4 is cut to 3 bytes, the length and two body bytes, with no check.
  if (kind == ReplyFault::Short) frame.resize(1 + body.size() / 2);
  for (std::uint8_t b : frame) emit(b);
}

bool Firmware::validSetup(const std::vector<std::uint8_t>& p) const {
  // Four bytes with a last byte of 0 or 1; first byte 0 needs a listed pair, first byte 1 needs 0
  // followed by 11 or 16.
  if (p.size() != 4 || p[3] > 1) return false;
  if (p[0] == 0) {
    static constexpr std::uint8_t rows[][2] = {{7, 8}, {6, 16}, {9, 8}, {8, 16}, {11, 8}, {10, 16}};
    return std::any_of(std::begin(rows), std::end(rows), [&](const auto& r) { return r[0] == p[1] && r[1] == p[2]; });
  }
  return p[0] == 1 && p[1] == 0 && (p[2] == 11 || p[2] == 16);
}

void Firmware::onFrame(std::uint8_t code, const std::vector<std::uint8_t>& p, std::int64_t now) {
  switch (code) {
    case CMD_VERSION:
      reply(code, {config_.version.begin(), config_.version.end()});
      return;
    case CMD_SERIAL:
      reply(code, config_.serial);
      return;
    case CMD_SIGNATURE:
      reply(code, config_.signature);
      return;
    case CMD_EMU_WRITE: {
      // Address low and high, count 0x80, 128 data bytes; with emuSize 1024, address 960 is
      // refused and 896 accepted.
      if (p.size() != 131) return status(code, 2);
      const std::size_t a = p[0] | (std::size_t{p[1]} << 8);
      if (p[2] != 0x80 || a + 128 > emuSize()) return status(code, 1);
      std::copy(p.begin() + 3, p.end(), emuMem_.begin() + static_cast<std::ptrdiff_t>(a));
      return status(code, 0);
    }
    case CMD_EMU_READ: {
      if (p.size() != 3) return;
      const std::size_t a = p[0] | (std::size_t{p[1]} << 8);
      // p[2] bytes are returned, and those at or past emuSize() read as 0xFF.
      std::vector<std::uint8_t> body(p[2], 0xFF);
      for (std::size_t i = 0; i < body.size() && a + i < emuSize(); ++i) body[i] = emuMem_[a + i];
      return reply(code, body);
    }
    case CMD_SETUP:
      if (!validSetup(p)) return status(code, 1);
      std::copy(p.begin(), p.end(), setup_.begin());
      setupDone_ = true;
      return status(code, 0);
    case CMD_RUN: {
      // Counted here because RUN never answers through reply(), whose faultFor() does the counting
      // for other commands.
      ++commandCount_[code];
      if (config_.runSilent) return;
      if (config_.runAnswer) return emit(*config_.runAnswer);
      // '!' unless there is a one-byte payload and a completed setup whose last byte is 0.
      if (p.size() != 1 || !setupDone_ || setup_[3] != 0) return emit('!');
      emit(SYNC_BYTE);
      if (setup_[0] == 0) {
        state_ = State::Emulating;
        if (config_.script) {
          script_.emplace(*config_.script, TargetGeometry{setup_[1], setup_[2], emuSize()}, config_.scriptWordLimit);
          scriptNextUs_ = now * 1000 + std::max<std::int64_t>(config_.traceIntervalUs, 1);
          // The script runs either way, but its words are only sent when the payload byte is 1.
          scriptTraced_ = p[0] == 1;
          return;
        }
        std::int64_t at = now * 1000;
        for (const auto& acc : config_.target) {
          if (acc.write && acc.address < emuSize()) emuMem_[acc.address] = *acc.write;
          if (p[0] == 1) {
            at += config_.traceIntervalUs;
            // Op in the top two bits and address in the low 14: op 2 at 0x123 gives 0x8123, sent
            // as 0x23 then 0x81.
            const std::uint16_t w = static_cast<std::uint16_t>((acc.op << 14) | (acc.address & 0x3FFF));
            timed_.push_back({at, {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)}});
          }
        }
      } else {
        state_ = State::Sniffing;
        sniffLine_ = 0;
        sniffLinesSent_ = 0;
        // The first line falls due one line interval after the start.
        nextSniffUs_ = now * 1000 + config_.sniffLineMs * 1000;
        sniffStartMs_ = now;
      }
      return;
    }
    case CMD_CHIP_READ: {
      ++commandCount_[code];
      // Bad requests get no answer. Address and count are 24-bit little-endian, and bytes past the
      // chip's end are not sent, so the answer can be short.
      if (p.size() != 6 || !setupDone_ || setup_[3] != 1) return;
      const std::size_t a = p[0] | (std::size_t{p[1]} << 8) | (std::size_t{p[2]} << 16);
      std::size_t n = p[3] | (std::size_t{p[4]} << 8) | (std::size_t{p[5]} << 16);
      if (config_.chipReadStopsAfter) n = std::min(n, *config_.chipReadStopsAfter);
      const auto& mem = chip(setup_[0], setup_[1], setup_[2]);
      for (std::size_t i = 0; i < n && a + i < mem.size(); ++i) emit(mem[a + i]);
      return;
    }
    case CMD_CHIP_WRITE: {
      if (p.size() != 132 || !setupDone_ || setup_[3] != 1) return status(code, 1);
      const std::size_t a = p[0] | (std::size_t{p[1]} << 8) | (std::size_t{p[2]} << 16);
      auto& mem = chip(setup_[0], setup_[1], setup_[2]);
      if (p[3] != 0x80 || a + 128 > mem.size()) return status(code, 1);
      std::copy(p.begin() + 4, p.end(), mem.begin() + static_cast<std::ptrdiff_t>(a));
      // A weak cell inside the written block has bit 0 flipped after the copy.
      if (const auto weak = config_.chipWeakCell; weak && *weak >= a && *weak < a + 128) mem[*weak] ^= 0x01;
      return status(code, 0);
    }
    default:
      return;  // unknown command: no answer
  }
}

void Firmware::onPoll(std::int64_t /*now*/) {
  ++polls_;
  // The first poll of a run stops the trace: queued words and the script are discarded and the
  // answer count restarts.
  if (state_ == State::Emulating) {
    state_ = State::Stopping;
    timed_.clear();  // trace words not yet sent never will be
    script_.reset();
    stopAnswers_ = 0;
  }
  const int answer = stopAnswers_++;
  switch (config_.stopMode) {
    case StopMode::SyncAtOnce:
      emit(SYNC_BYTE);
      state_ = State::Command;
      break;
    // The first answer after the stop starts is busy, and every one after it is the sync byte.
    case StopMode::BusyThenSync:
      if (answer == 0) {
        emit(BUSY_BYTE);
      } else {
        emit(SYNC_BYTE);
        state_ = State::Command;
      }
      break;
    case StopMode::Silent:
      break;
    case StopMode::ZeroForever:
      emit(0x00);
      break;
    case StopMode::BusyForever:
      emit(BUSY_BYTE);
      break;
  }
}

}  // namespace quillet::sim
