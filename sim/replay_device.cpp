/*
 * Plays a recorded link::Session back as a DeviceModel. The constructor flattens the session's
 * events into steps_: DTR level changes, merged purges, expected host bytes and device sends.
 * hostWrite, setDtr and hostPurge queue what the host did in seen_, and every entry point ends in
 * process. process walks steps_ from cursor_, queues due sends in out_ for take, and matches the
 * other steps against the front of seen_. Each match goes through matched, which moves the timing
 * anchor; the first mismatch goes through diverge, which sets silent_, after which process does
 * nothing and nextEventMs returns kNever.
 */
#include "sim/replay_device.h"

#include <algorithm>

namespace quillet::sim {

namespace {

constexpr std::size_t kShown = 8;  // bytes shown on each side of a divergence

std::string hexUpTo(const std::vector<std::uint8_t>& b, std::size_t from) {
  // Clamps from to the buffer and shows at most kShown bytes: for 20 bytes, from 4 shows bytes 4
  // to 11 and appends " ...", while from 15 shows the last 5 and appends nothing.
  const std::size_t n = std::min(kShown, b.size() - std::min(from, b.size()));
  // The first character of hexBytes's text is dropped whenever a byte is shown.
  std::string s = link::hexBytes(b.data() + from, n).substr(n ? 1 : 0);
  if (from + n < b.size()) s += " ...";
  return s;
}

std::string level(bool raised) { return raised ? "DTR raised" : "DTR lowered"; }

}  // namespace

ReplayDevice::ReplayDevice(const link::Session& session, bool fast, std::function<void(const std::string&)> report)
    : fast_(fast), report_(std::move(report)) {
  using K = link::SessionEvent::Kind;
  bool recorded = false;  // the DTR level of the recorded host, as a pty would show it
  std::size_t offset = 0;
  for (const auto& e : session.events) {
    // Defaults to a Send step; the fields follow Step's order, with offset as hostOffset.
    Step s{Step::Kind::Send, {}, false, e.us, e.line, offset};
    switch (e.kind) {
      case K::Open:
      case K::Close:
      case K::Dtr: {
        // Open counts as a raise and Close as a lowering, whatever they carried.
        const bool raised = e.kind == K::Open || (e.kind == K::Dtr && e.raised);
        // A call that leaves the level alone makes no step, as a pty shows nothing for it: Open
        // followed by a recorded raise yields a single Dtr step.
        if (raised == recorded) continue;
        recorded = raised;
        s.kind = Step::Kind::Dtr;
        s.raised = raised;
        break;
      }
      case K::Purge:
        // Purges with no step between them become one; skipped DTR calls make no step, so they do
        // not separate purges.
        if (!steps_.empty() && steps_.back().kind == Step::Kind::Purge) continue;
        s.kind = Step::Kind::Purge;
        break;
      case K::Host:
        s.kind = Step::Kind::Host;
        s.bytes = e.bytes;
        // offset was copied into the step before this addition, so a Host step's hostOffset is
        // where its own bytes start.
        offset += e.bytes.size();
        break;
      // Device bytes become a Send step, the default kind.
      case K::Device:
        s.bytes = e.bytes;
        break;
      case K::Baud:
        continue;  // a pty carries no line rate
    }
    steps_.push_back(std::move(s));
  }
}

void ReplayDevice::hostWrite(const std::uint8_t* data, std::size_t n, std::int64_t nowMs) {
  // Empty writes add nothing to seen_, so they can never cause a divergence.
  if (n == 0) return;
  seen_.push_back({Seen::Kind::Bytes, {data, data + n}, false});
  process(nowMs);
}

void ReplayDevice::setDtr(bool raised, std::int64_t nowMs) {
  // Repeats of the current level add nothing, matching the constructor's dropping of unchanged
  // levels; level_ starts lowered, so an early setDtr(false) is ignored.
  if (raised == level_) return;
  level_ = raised;
  seen_.push_back({Seen::Kind::Dtr, {}, raised});
  process(nowMs);
}

void ReplayDevice::hostPurge(std::int64_t nowMs) {
  // Purges are queued whether recorded or not; process passes over the unrecorded ones.
  seen_.push_back({Seen::Kind::Purge, {}, false});
  process(nowMs);
}

void ReplayDevice::advance(std::int64_t nowMs) { process(nowMs); }

std::int64_t ReplayDevice::nextEventMs() const {
  // Only a Send step has a time of its own; any other step waits for the host.
  if (silent_ || cursor_ >= steps_.size() || steps_[cursor_].kind != Step::Kind::Send) return kNever;
  if (fast_ && !afterRaise_) return anchorMs_;
  // Example: anchored at 1000 ms on a step recorded at 2,000,000 us, a send recorded at 2,350,000
  // us is due at 1350 ms.
  return anchorMs_ + (steps_[cursor_].us - anchorUs_) / 1000;
}

std::size_t ReplayDevice::take(std::uint8_t* dst, std::size_t n) {
  std::size_t k = 0;
  while (k < n && !out_.empty()) {
    dst[k++] = out_.front();
    out_.pop_front();
  }
  return k;
}

void ReplayDevice::matched(std::int64_t nowMs) {
  // Later sends are timed from this moment and this step's recorded time, so pace counts from the
  // last match, not from the start.
  anchorMs_ = nowMs;
  anchorUs_ = steps_[cursor_].us;
  ++cursor_;
  stepPos_ = 0;
}

void ReplayDevice::process(std::int64_t nowMs) {
  while (!silent_) {
    if (cursor_ == steps_.size()) {
      if (!endReported_) {
        endReported_ = true;
        report_("replay: the whole session was served");
      }
      // Bytes past the end were never recorded; DTR and purges past it (a session that was
      // cut short before its close) are let go.
      while (!seen_.empty() && seen_.front().kind != Seen::Kind::Bytes) seen_.pop_front();
      // Any byte written past the end diverges; diverge then clears seen_ and silences the replay.
      if (!seen_.empty()) diverge("the end of the session", seenText(seen_.front(), seenPos_));
      return;
    }
    const Step& step = steps_[cursor_];
    if (step.kind == Step::Kind::Send) {
      const bool paced = !fast_ || afterRaise_;
      const std::int64_t due = paced ? anchorMs_ + (step.us - anchorUs_) / 1000 : anchorMs_;
      if (nowMs < due) return;
      out_.insert(out_.end(), step.bytes.begin(), step.bytes.end());
      // The first send anchors at the current time; later ones anchor at their due time, so a late
      // call to process does not push every following send later.
      matched(cursor_ == 0 ? nowMs : due);
      continue;
    }
    // Every other kind of step needs something from the host.
    if (seen_.empty()) return;
    Seen& seen = seen_.front();
    if (step.kind == Step::Kind::Purge) {
      // A recorded purge consumes a seen purge at the front if there is one, and is passed either
      // way.
      if (seen.kind == Seen::Kind::Purge) seen_.pop_front();
      matched(nowMs);  // a purge merged into an earlier one is not waited for
      continue;
    }
    // A purge seen where the recorded step is DTR or host bytes was not recorded, and is dropped.
    if (seen.kind == Seen::Kind::Purge) {
      seen_.pop_front();
      continue;
    }
    if (step.kind == Step::Kind::Dtr) {
      if (seen.kind != Seen::Kind::Dtr || seen.raised != step.raised) return diverge(expectedText(), seenText(seen, seenPos_));
      seen_.pop_front();
      // After a matched raise, nextEventMs and the Send branch keep the recorded pace even in fast
      // mode; a matched lowering clears it.
      afterRaise_ = step.raised;
      matched(nowMs);
      continue;
    }
    // Host bytes.
    if (seen.kind != Seen::Kind::Bytes) return diverge(expectedText(), seenText(seen, 0));
    // Writes and steps need not line up: seenPos_ and stepPos_ persist, so one write can finish
    // one Host step and begin the next, or one step can span several writes.
    while (stepPos_ < step.bytes.size() && seenPos_ < seen.bytes.size()) {
      if (step.bytes[stepPos_] != seen.bytes[seenPos_]) return diverge(expectedText(), seenText(seen, seenPos_));
      ++stepPos_;
      ++seenPos_;
      ++hostBytes_;
    }
    if (seenPos_ == seen.bytes.size()) {
      seen_.pop_front();
      seenPos_ = 0;
    }
    if (stepPos_ == step.bytes.size()) {
      // Cleared so that fast mode answers the following send at once again.
      afterRaise_ = false;
      matched(nowMs);
    }
  }
}

std::string ReplayDevice::expectedText() const {
  // Only called with a Dtr or Host step at cursor_.
  const Step& step = steps_[cursor_];
  return (step.kind == Step::Kind::Dtr ? level(step.raised) : hexUpTo(step.bytes, stepPos_)) + " (session line " +
         std::to_string(step.line) + ")";
}

std::string ReplayDevice::seenText(const Seen& s, std::size_t from) {
  if (s.kind == Seen::Kind::Dtr) return level(s.raised);
  if (s.kind == Seen::Kind::Purge) return "a purge";
  return hexUpTo(s.bytes, from);
}

void ReplayDevice::diverge(const std::string& expected, const std::string& received) {
  // hostBytes_ counts only bytes that matched, so when bytes differ it is the offset of the first
  // differing one.
  silent_ = true;
  seen_.clear();
  report_("replay: the host diverged at byte " + std::to_string(hostBytes_) + " of what it wrote: expected " +
          expected + ", received " + received);
}

}  // namespace quillet::sim
