// A model of the Tessaly firmware: what the device answers to the bytes the host sends,
// as time passes. Not thread-safe; SimDevice wraps it for ports.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/target_script.h"

namespace quillet::sim {

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// How a reply frame to one command goes wrong.
enum class ReplyFault {
  None,
  Silent,       // no reply at all
  Short,        // length byte and only part of the rest
  BadCheck,     // wrong check byte
  WrongLength,  // a body of faultLength bytes (valid frame)
  Status,       // status byte faultStatus instead of 0 (one-byte status replies)
};

struct CommandFault {
  std::uint8_t command = 0;  // command code the fault applies to
  int nth = 1;               // 1 = first such command after the fault was set, 0 = every one
  ReplyFault kind = ReplyFault::None;
  int faultLength = 2;
  std::uint8_t faultStatus = 1;
};

// What the device answers to POLL_BYTE while an emulation stops.
enum class StopMode {
  SyncAtOnce,    // 0x24
  BusyThenSync,  // 0x10, then 0x24
  Silent,        // nothing
  ZeroForever,   // 0x00 to every poll
  BusyForever,   // 0x10 to every poll
};

// One access of the emulated target to the EEPROM during an emulation.
struct TargetAccess {
  std::uint8_t op = 2;       // 0..3, shown as the first field of a trace line (2 = read, 1 = write)
  std::uint16_t address = 0; // byte address (14 bits in the trace word)
  std::optional<std::uint8_t> write;  // byte written at address, if any
};

struct Config {
  std::string version = "eee 2.0";
  std::vector<std::uint8_t> serial = {0x78, 0x56, 0x34, 0x12};
  std::vector<std::uint8_t> signature = {0x1E, 0x95, 0x87};  // 2 KiB emulator memory
  std::int64_t readyDelayMs = 100;      // ready byte this long after DTR rises
  std::int64_t sniffSyncDelayMs = 350;  // ... after the DTR pulse that ended a capture
  bool sendReady = true;                // false: never sends the ready byte
  std::vector<std::uint8_t> beforeReady;  // junk sent just before the ready byte
  std::optional<std::uint8_t> runAnswer;  // answer to CMD_RUN instead of 0x24
  bool runSilent = false;                 // no answer to CMD_RUN
  StopMode stopMode = StopMode::SyncAtOnce;

  // Emulated target: accesses made when an emulation starts; with debug level 1 each gives
  // a trace word, spaced traceIntervalUs apart.
  std::vector<TargetAccess> target = {
      {2, 0x000, std::nullopt}, {2, 0x001, std::nullopt}, {1, 0x010, 0xA5}, {1, 0x011, 0x5A},
      {2, 0x010, std::nullopt}, {3, 0x3FF, std::nullopt}};
  std::int64_t traceIntervalUs = 1000;
  // A scripted target in place of `target`: its instructions encoded for the model of the
  // run's setup, one word every traceIntervalUs from the run's start, made as each falls due
  // (so an endless one costs nothing), until the run stops or scriptWordLimit words went out.
  std::optional<TargetScript> script;
  std::optional<std::uint64_t> scriptWordLimit;

  // Sniffer: text streamed while sniffing, one line every sniffLineMs, cycling.
  std::vector<std::string> sniffLines = {"S A0 W 00 10 P\r\n", "S A1 R 3C 5A? N P\r\n"};
  std::int64_t sniffLineMs = 20;
  std::optional<std::size_t> sniffLineLimit;  // falls silent after this many lines
  bool sniffNoEnd = false;     // ignores the DTR pulse: no end byte
  bool sniffNoSync = false;    // sends the end byte but never 0x24 afterwards
  // Ends every capture by itself this long after it started, as the DTR pulse would, for a
  // host whose pulse cannot reach the device (Wine has no modem lines on a pty). The ready
  // byte follows sniffSelfEndSyncDelayMs later: late enough for the host's capture thread to
  // have stopped once it saw the end byte, soon enough for its 600 ms wait for the byte.
  std::optional<std::int64_t> sniffEndAfterMs;
  std::int64_t sniffSelfEndSyncDelayMs = 500;

  // Programmer: a read stream that stops after this many bytes.
  std::optional<std::size_t> chipReadStopsAfter;
  // Programmer: a weak cell; every write that covers this address leaves its lowest bit flipped.
  std::optional<std::size_t> chipWeakCell;

  // The port vanishes once the host has written this many bytes.
  std::optional<std::size_t> unplugAfterHostBytes;
};

// Something the host did, as the device saw it.
struct WireEvent {
  enum class Kind { Write, Dtr, Purge } kind;
  std::int64_t atMs;
  std::vector<std::uint8_t> bytes;  // Write: the bytes of one write call
  bool dtr = false;                 // Dtr: the new level
};

// The device's side of the line as the pty server drives it: the host's bytes, DTR level and
// purges in; the device's bytes out, as time passes.
class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  virtual void hostWrite(const std::uint8_t* data, std::size_t n, std::int64_t nowMs) = 0;
  virtual void setDtr(bool raised, std::int64_t nowMs) = 0;
  virtual void hostPurge(std::int64_t nowMs) = 0;
  // Runs whatever is due by nowMs.
  virtual void advance(std::int64_t nowMs) = 0;
  // Time of the next byte the device will send on its own, or kNever.
  virtual std::int64_t nextEventMs() const = 0;
  virtual std::size_t take(std::uint8_t* dst, std::size_t n) = 0;
  // The device went away (unplugAfterHostBytes): the server stops serving it.
  virtual bool unplugged() const { return false; }
};

class Firmware final : public DeviceModel {
 public:
  explicit Firmware(Config config = {});

  Config& config() { return config_; }
  void addFault(const CommandFault& f) { faults_.push_back(f); }

  // --- from the host ---
  void hostWrite(const std::uint8_t* data, std::size_t n, std::int64_t nowMs) override;
  void setDtr(bool raised, std::int64_t nowMs) override;
  void hostPurge(std::int64_t nowMs) override;

  // --- to the host ---
  // Runs whatever is due by nowMs (ready byte, trace words, sniffer text).
  void advance(std::int64_t nowMs) override;
  // Time of the next byte the device will send on its own, or kNever.
  std::int64_t nextEventMs() const override;
  std::size_t available() const { return out_.size(); }
  // Test hook: these bytes reach the host at atMs, whatever state the device is in.
  void sendRaw(std::vector<std::uint8_t> bytes, std::int64_t atMs);
  std::size_t take(std::uint8_t* dst, std::size_t n) override;
  bool unplugged() const override { return unplugged_; }
  // The device goes away now, as a pulled adapter: nothing more comes or is taken.
  void unplug() {
    unplugged_ = true;
    out_.clear();
  }

  // --- what tests look at ---
  const std::vector<WireEvent>& events() const { return events_; }
  // Every byte the host wrote, in order.
  std::vector<std::uint8_t> hostBytes() const;
  // Sizes of the host's write calls, in order.
  std::vector<std::size_t> writeSizes() const;
  std::vector<std::uint8_t>& emulatorMemory() { return emuMem_; }
  // The chip a programmer setup payload selects (family, geometry bytes): 128 KiB.
  std::vector<std::uint8_t>& chip(std::uint8_t family, std::uint8_t b1, std::uint8_t b2);
  int pollsReceived() const { return polls_; }
  // Words of the scripted target sent in all runs, with debug level 1.
  std::uint64_t scriptWordsSent() const { return scriptWordsSent_; }
  bool emulating() const { return state_ == State::Emulating; }
  bool sniffing() const { return state_ == State::Sniffing; }

  enum class State { Off, Booting, Command, Emulating, Stopping, Sniffing, SniffEnded };
  State state() const { return state_; }

 private:
  void onByte(std::uint8_t b, std::int64_t now);
  void onFrame(std::uint8_t code, const std::vector<std::uint8_t>& payload, std::int64_t now);
  void onPoll(std::int64_t now);
  void reply(std::uint8_t code, const std::vector<std::uint8_t>& body);
  void status(std::uint8_t code, std::uint8_t value) { reply(code, {value}); }
  const CommandFault* faultFor(std::uint8_t code);
  void emit(std::uint8_t b) { out_.push_back(b); }
  void reset(std::int64_t now);
  std::size_t emuSize() const;
  bool validSetup(const std::vector<std::uint8_t>& p) const;
  bool sniffStreaming() const;
  std::int64_t sniffSelfEndAtMs() const;  // kNever unless a capture runs that ends by itself
  bool scriptRunning() const;

  Config config_;
  std::vector<CommandFault> faults_;
  std::map<std::uint8_t, int> commandCount_;
  std::deque<std::uint8_t> out_;
  std::vector<WireEvent> events_;
  std::vector<std::uint8_t> emuMem_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> chips_;

  State state_ = State::Off;
  bool dtr_ = false;
  std::int64_t readyAt_ = kNever;
  std::vector<std::uint8_t> frame_;  // frame being received
  std::size_t hostByteCount_ = 0;
  bool unplugged_ = false;

  std::array<std::uint8_t, 4> setup_{};
  bool setupDone_ = false;
  int polls_ = 0;
  int stopAnswers_ = 0;

  // Timed output: bytes that go out at a given time (trace words, sniffer text, end bytes).
  struct Timed {
    std::int64_t atUs;
    std::vector<std::uint8_t> bytes;
  };
  std::deque<Timed> timed_;
  std::vector<Timed> raw_;  // sendRaw, kept in time order
  std::int64_t nextSniffUs_ = 0;
  std::int64_t sniffStartMs_ = 0;
  std::size_t sniffLine_ = 0;
  std::size_t sniffLinesSent_ = 0;
  std::optional<TargetRun> script_;  // the scripted target of the emulation running
  std::int64_t scriptNextUs_ = 0;
  bool scriptTraced_ = false;
  std::uint64_t scriptWordsSent_ = 0;
};

}  // namespace quillet::sim
