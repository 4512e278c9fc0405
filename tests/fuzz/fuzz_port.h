// A port whose device bytes are the fuzzer's input, in virtual time. Each read takes one
// control byte first, which says how many of the asked bytes come (0xFF: all of them); a
// read that brings fewer waits out its timeout on the virtual clock. Once the input is used
// up the device is silent.
//
// A reader thread (trace, capture) reads a stream of its own, so what each side gets does
// not depend on how the threads happen to run: the target lets the reader use its stream up
// before it stops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "link/port.h"
#include "sim/sim_device.h"

namespace quillet::fuzz {

// Stops the run with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// Longer than the longest silence any operation waits through (two ready-byte waits and the
// sniffer's 50 steps); an operation still reading after this many empty reads never ends.
inline constexpr int kMaxSilentReads = 1000;

class FuzzDevice {
 public:
  FuzzDevice(const std::uint8_t* data, std::size_t size) : main_{{data, data + size}} {}

  // What reads from threads other than the one that made the device get.
  void setReaderInput(const std::uint8_t* data, std::size_t size) { reader_.bytes.assign(data, data + size); }
  // Waits (in real time, at most a few seconds) until the reader has read all of its stream
  // and come back for more.
  void waitReaderDrained();

  link::PortOpener opener();
  sim::VirtualClock& clock() { return clock_; }

  std::size_t read(std::uint8_t* dst, std::size_t n, const link::Timeouts& t);
  std::size_t write(const std::uint8_t* src, std::size_t n);
  void opened();
  void closed() {
    std::lock_guard lock(m_);
    open_ = false;
  }

  // Once no reader runs.
  const std::vector<std::uint8_t>& hostBytes() const { return host_; }
  bool isOpen() {
    std::lock_guard lock(m_);
    return open_;
  }

 private:
  struct Stream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
  };
  std::size_t serve(Stream& s, std::uint8_t* dst, std::size_t n);

  std::mutex m_;
  std::condition_variable drained_;
  const std::thread::id owner_ = std::this_thread::get_id();
  Stream main_;
  Stream reader_;
  bool readerDone_ = false;
  int silentReads_ = 0;
  bool open_ = false;
  std::vector<std::uint8_t> host_;
  sim::VirtualClock clock_;
};

// A folder of the fuzz program's own for the files the operations read and write; removed at
// exit.
const std::string& scratchDir();
// The names in scratchDir(), sorted.
std::vector<std::string> scratchFiles();
void writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readWhole(const std::string& path);

// A target file holds its old bytes, or exactly the new size when the operation said it saved;
// nothing else is left beside it.
void checkSaved(const std::string& path, const std::vector<std::uint8_t>& old, bool saved, std::size_t size,
                const char* operation);

// With QUILLET_FUZZ_LOG set, prints the log: to see what an input (a crash, a seed) does.
void showLog(const std::vector<std::string>& log);

}  // namespace quillet::fuzz
