// A recorded session played back as the device: while the host does what the recorded host
// did, it answers with what the device sent then; at the first difference it reports it and
// falls silent, as a device that does not understand would.
//
// The host is followed as a pty shows it: the bytes it writes, as one stream (the pty merges
// writes); the DTR level, raised by an open, lowered by the last close, and moved by setDtr()
// in between (a recorded DTR call that does not change the level shows nothing, so nothing is
// expected for it); and purges. A pty also reports the flush that every open makes, and may
// show two purges close together as one, so purges order the replay but never diverge it: a
// recorded purge waits for one seen, an unrecorded purge seen is passed over.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/session_file.h"
#include "sim/firmware.h"

namespace quillet::sim {

class ReplayDevice final : public DeviceModel {
 public:
  // report: a line for the user (the divergence, the end of the session).
  // fast: each answer as soon as the host has done what came before it in the session;
  // otherwise at the recorded pace, counted from the host's last matched step. What the
  // device sends after DTR rises (its ready byte) keeps its pace either way: a pty echoes
  // what arrives before the host has made the line raw, and the device's start-up takes
  // its time on a real line too.
  ReplayDevice(const link::Session& session, bool fast, std::function<void(const std::string&)> report);

  void hostWrite(const std::uint8_t* data, std::size_t n, std::int64_t nowMs) override;
  void setDtr(bool raised, std::int64_t nowMs) override;
  void hostPurge(std::int64_t nowMs) override;
  void advance(std::int64_t nowMs) override;
  std::int64_t nextEventMs() const override;
  std::size_t take(std::uint8_t* dst, std::size_t n) override;

  bool diverged() const { return silent_; }
  bool finished() const { return cursor_ == steps_.size(); }

 private:
  struct Step {
    enum class Kind { Host, Dtr, Purge, Send } kind;
    std::vector<std::uint8_t> bytes;  // Host: expected; Send: to send
    bool raised = false;
    long long us = 0;
    int line = 0;
    std::size_t hostOffset = 0;  // Host: where its bytes start in the host's stream
  };
  struct Seen {
    enum class Kind { Bytes, Dtr, Purge } kind;
    std::vector<std::uint8_t> bytes;
    bool raised = false;
  };

  void process(std::int64_t nowMs);
  void matched(std::int64_t nowMs);
  void diverge(const std::string& expected, const std::string& received);
  std::string expectedText() const;
  static std::string seenText(const Seen& s, std::size_t from);

  std::vector<Step> steps_;
  bool fast_;
  std::function<void(const std::string&)> report_;

  std::size_t cursor_ = 0;
  std::size_t stepPos_ = 0;   // bytes of the current Host step already matched
  std::size_t seenPos_ = 0;   // bytes of the front Seen already matched
  std::size_t hostBytes_ = 0;  // bytes of the host's stream matched so far
  std::deque<Seen> seen_;
  bool level_ = false;  // the DTR level the host has shown
  bool afterRaise_ = false;  // the last step matched raised DTR
  bool silent_ = false;
  bool endReported_ = false;
  std::int64_t anchorMs_ = 0;  // when the last step was matched here ...
  long long anchorUs_ = 0;     // ... and when it happened in the session
  std::deque<std::uint8_t> out_;
};

}  // namespace quillet::sim
