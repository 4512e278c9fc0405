/*
 * Implements the fuzzing device behind link::Port, together with file helpers that give the
 * targets a scratch folder. Each port open makes a FuzzPort that marks the shared FuzzDevice open
 * until the port is destroyed. Reads and writes pass through to the device unless the port has
 * been interrupted. The device takes reads from one of two streams, picked by the calling thread,
 * and all its state is guarded by m_. The helpers make a private folder that is removed at exit,
 * read and write whole files, and check that a save left the old bytes or the right size with no
 * stray names beside it.
 */
#include "tests/fuzz/fuzz_port.h"

#include "files/posix/file_calls_posix.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillet::fuzz {

namespace {

class FuzzPort final : public link::Port {
 public:
  // Creating and destroying a port brackets the device's open flag, so opened() catches a second
  // port made while the first still lives.
  explicit FuzzPort(FuzzDevice& dev) : dev_(dev) { dev_.opened(); }
  ~FuzzPort() override { dev_.closed(); }
  bool configure(const link::LineSettings&) override { return true; }
  bool setTimeouts(const link::Timeouts& t) override {
    timeouts_ = t;
    return true;
  }
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    // After interrupt() the device is no longer reached, so neither stream advances and no virtual
    // time passes.
    if (interrupted_) return 0;
    return dev_.read(dst, n, timeouts_);
  }
  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    if (interrupted_) return 0;
    return dev_.write(src, n);
  }
  void setDtr(bool) override {}
  void purge() override {}
  void interrupt() override { interrupted_ = true; }

 private:
  FuzzDevice& dev_;
  link::Timeouts timeouts_{};
  bool interrupted_ = false;
};

}  // namespace

link::PortOpener FuzzDevice::opener() {
  // The port name is ignored and the device is captured by pointer. FuzzBench declares dev before
  // conn, so the device outlives every port its connection holds.
  return [this](const std::string&) -> std::unique_ptr<link::Port> { return std::make_unique<FuzzPort>(*this); };
}

void FuzzDevice::opened() {
  std::lock_guard lock(m_);
  if (open_) broken("a second port opened while one is open");
  open_ = true;
}

std::size_t FuzzDevice::serve(Stream& s, std::uint8_t* dst, std::size_t n) {
  if (s.at >= s.bytes.size()) return 0;
  const std::uint8_t control = s.bytes[s.at++];
  // The control byte is used even when no bytes follow it. With n = 4 and control 7, 7 % 5 gives 2
  // bytes, which are then capped at what is left. 0xFF always asks for all n.
  std::size_t k = control == 0xFF ? n : control % (n + 1);
  k = std::min(k, s.bytes.size() - s.at);
  std::memcpy(dst, s.bytes.data() + s.at, k);
  s.at += k;
  return k;
}

std::size_t FuzzDevice::read(std::uint8_t* dst, std::size_t n, const link::Timeouts& t) {
  // owner_ is the thread that built the device; any other thread reads the reader stream.
  const bool fromReader = std::this_thread::get_id() != owner_;
  std::size_t k = 0;
  bool silent = false;
  {
    std::lock_guard lock(m_);
    if (!open_) broken("read after close");
    Stream& s = fromReader ? reader_ : main_;
    // A reader that comes back to an empty stream has dealt with all it was given.
    if (fromReader && s.at >= s.bytes.size() && !readerDone_) {
      readerDone_ = true;
      drained_.notify_all();
    }
    k = serve(s, dst, n);
    silent = s.at >= s.bytes.size();
    // Only the main thread's empty reads at the end are counted, and the count is never reset, so
    // the 1001st such read in a run aborts.
    if (!fromReader && k == 0 && silent && ++silentReads_ > kMaxSilentReads) broken("still reading a silent device");
  }
  // The product is taken in 64 bits. With constant 100, multiplier 2 and n = 10, a short read
  // sleeps 120 virtual ms; a full read costs 1 ms.
  const std::int64_t timeout = std::int64_t{t.readTotalConstant} + std::int64_t{t.readTotalMultiplier} * static_cast<std::int64_t>(n);
  clock_.sleepMs(k < n ? timeout : 1);
  // A reader with nothing left loops until it is stopped; leave the processor to the other
  // thread meanwhile.
  if (fromReader && silent) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return k;
}

void FuzzDevice::waitReaderDrained() {
  std::unique_lock lock(m_);
  // If the five seconds pass, this returns without the reader having finished. The predicate also
  // covers a reader that is already done.
  drained_.wait_for(lock, std::chrono::seconds(5), [this] { return readerDone_; });
}

std::size_t FuzzDevice::write(const std::uint8_t* src, std::size_t n) {
  std::lock_guard lock(m_);
  if (!open_) broken("write after close");
  // Every write reports all n bytes as taken. The host bytes pile up for hostBytes() to check.
  host_.insert(host_.end(), src, src + n);
  return n;
}

const std::string& scratchDir() {
  // Never destroyed, so the removal at exit still has the name.
  static const std::string& dir = *[] {
    // The files are thrown away: flushing them to the disk would only slow the runs down.
    files::fileCalls().fsync = [](int) { return 0; };
    // In memory where there is such a folder: a save creates, renames and removes files.
    std::error_code ec;
    // ec keeps is_directory from throwing. The temp directory is used when /dev/shm is missing or
    // not writable.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "quillet-fuzz-XXXXXX").string();
    // mkdtemp fills the XXXXXX in place, so tmpl then holds the name of the folder it created.
    if (!mkdtemp(tmpl.data())) broken("no scratch folder");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchDir(), ec);
    });
    return new std::string(tmpl);
  }();
  return dir;
}

std::vector<std::string> scratchFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(scratchDir())) names.push_back(e.path().filename().string());
  // directory_iterator gives no set order, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

void writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void checkSaved(const std::string& path, const std::vector<std::uint8_t>& old, bool saved, std::size_t size,
                const char* operation) {
  const auto now = readWhole(path);
  if (saved && now.size() != size) broken(std::string(operation) + " said it saved but the file has the wrong size");
  // A failed operation must leave the exact old bytes. A removed file reads as empty and so fails
  // this check.
  if (!saved && now != old) broken(std::string(operation) + " failed and changed the file");
  const auto names = scratchFiles();
  const std::string name = std::filesystem::path(path).filename().string();
  for (const auto& n : names)
    if (n != name && n.rfind("source", 0) != 0) broken(std::string(operation) + " left " + n + " behind");
}

void showLog(const std::vector<std::string>& log) {
  // The environment is read once, on the first call.
  static const bool show = std::getenv("QUILLET_FUZZ_LOG") != nullptr;
  if (!show) return;
  for (const auto& line : log) std::fprintf(stderr, "| %s\n", line.c_str());
}

}  // namespace quillet::fuzz
