// tessaly-probe: a small console program on the core, for driving a Tessaly (or tessaly-sim
// behind Wine's COM port) from the Windows end-to-end tests.
//   tessaly-probe ports                          the port list, one name a line
//   tessaly-probe info COMn [BAUD]               Connect SPY, then Disconnect
//   tessaly-probe emu-upload COMn FILE           Connect SPY, Upload BIN
//   tessaly-probe emu-download COMn FILE         Connect SPY, Download BIN
//   tessaly-probe chip-write COMn MODEL FILE     Connect Programmer, write, read back, compare
//   tessaly-probe chip-read COMn MODEL FILE      Connect Programmer, read
//   tessaly-probe abort COMn                     a read that would wait ten minutes, woken
// The log goes to stdout; the exit code is 0 when every step succeeded.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/catalogue.h"
#include "device/session.h"
#include "emulator/image_transfer.h"
#include "device/image_files.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "text/trace_word.h"
#include "programmer/chip_transfer.h"

namespace {

using namespace quillet;

// The log goes to stdout line by line, as the window's log shows it; the gauge has nothing
// to show here.
class ConsoleReport final : public device::Reporter {
 public:
  void logLine(const device::LogLine& line) override { print(device::logText(line) + "\n"); }
  void replaceLog(const std::string& text) override { print(text + "\n"); }
  void appendLogText(const std::string& text) override { print(text); }
  void traceWords(std::vector<std::uint16_t> words) override {
    for (const std::uint16_t w : words) print(traceWordText(w) + "\n");
  }
  void setMaxValue(int) override {}
  void setProgress(int) override {}

 private:
  static void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
};

int usage() {
  std::fprintf(stderr,
               "usage: tessaly-probe ports | info COMn [BAUD] | emu-upload|emu-download COMn FILE |\n"
               "       chip-write|chip-read COMn MODEL FILE\n");
  return 2;
}

int modelIndex(int family, const std::string& name) {
  const auto names = device::modelNames(family);
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Connects as asked, runs op (true when it went well), disconnects; the first failure ends it.
template <typename Op>
bool connected(const std::string& port, device::ConnectAs as, Op op) {
  link::Connection conn(link::systemPortOpener());
  ConsoleReport report;
  device::Session s(conn, report);
  if (!device::bInfoClick(s, as, port, "4000000")) return false;
  const bool ok = op(s);
  if (ok) s.disconnect();
  return ok;
}

// Whether an operation went well; a file's error is printed, as a device's is logged.
template <typename T>
bool succeeded(const device::Result<T>& r) {
  if (!r && r.error().isFileError()) std::printf("%s\n", device::describe(r.error()).c_str());
  return r.ok();
}

// The chip's bytes as the device gives them back, against the image written.
bool verify(device::Session& s, const device::Selection& sel, std::vector<std::uint8_t> want) {
  want.resize(static_cast<std::size_t>(device::modelSize(sel.family, sel.model)), 0xFF);
  const auto got = programmer::readChip(s, sel);
  if (!got) {
    s.failOperation(got.error());
    return false;
  }
  const auto diff = std::mismatch(want.begin(), want.end(), got->begin(), got->end()).first;
  if (diff != want.end()) {
    std::printf("Verify failed at 0x%zX.\n", static_cast<std::size_t>(diff - want.begin()));
    return false;
  }
  std::printf("Verified.\n");
  return true;
}

// Opens the port, takes the ready byte, then reads from the silent device under a ten-minute
// limit on another thread and interrupts it, as closing the window does.
int abortRead(const std::string& port) {
  auto p = link::systemPortOpener()(link::devicePathFor(port));
  if (!p || !p->configure(link::LineSettings{}) || !p->setTimeouts(link::commandTimeouts(link::kConnectReadMs))) {
    std::printf("Cannot open %s.\n", port.c_str());
    return 1;
  }
  p->setDtr(true);
  std::uint8_t b[16];
  for (int i = 0; i < 60 && !(p->read(b, 1) == 1 && b[0] == 0x24); ++i) {
  }
  p->setTimeouts(link::Timeouts{0, 0, 600000, 100, 1000});
  using Clock = std::chrono::steady_clock;
  std::size_t got = 1;
  Clock::time_point readEnd;
  std::thread reader([&] {
    got = p->read(b, sizeof b);
    readEnd = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it block first
  const auto interruptAt = Clock::now();
  p->interrupt();
  reader.join();
  // It ended only once interrupted (a read that returned at once would prove nothing).
  std::printf("%s with %zu bytes; later read %zu bytes.\n", readEnd >= interruptAt ? "Woken" : "Did not wait", got,
              p->read(b, sizeof b));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return usage();
  bool ok = true;
  if (a[0] == "ports" && a.size() == 1) {
    for (const auto& p : link::listPorts()) std::printf("%s\n", p.c_str());
  } else if (a[0] == "info" && (a.size() == 2 || a.size() == 3)) {
    link::Connection conn(link::systemPortOpener());
    ConsoleReport report;
    device::Session s(conn, report);
    ok = device::bInfoClick(s, device::ConnectAs::Spy, a[1], a.size() == 3 ? a[2] : "4000000").ok();
    if (ok) s.disconnect();
  } else if ((a[0] == "emu-upload" || a[0] == "emu-download") && a.size() == 3) {
    const bool up = a[0] == "emu-upload";
    ok = connected(a[1], device::ConnectAs::Spy, [&](device::Session& s) {
      if (up) {
        emulator::uploadPrologue(s);
        const auto file = device::loadImage(a[2], emulator::emulatorTarget(s.device().signature), {});
        return succeeded(file) && succeeded(emulator::bUploadClick(s, file->bytes));
      }
      emulator::downloadPrologue(s);
      return succeeded(emulator::bDownloadClick(s, device::saveTo(a[2], {})));
    });
  } else if ((a[0] == "chip-write" || a[0] == "chip-read") && a.size() == 4) {
    const device::Selection sel{device::kFamilyI2C, modelIndex(device::kFamilyI2C, a[2]), 0};
    if (sel.model < 0) return usage();
    const bool write = a[0] == "chip-write";
    ok = connected(a[1], device::ConnectAs::Programmer, [&](device::Session& s) {
      if (!write) return succeeded(programmer::bReadEEClick(s, sel, device::saveTo(a[3], {})));
      s.report.logLine({device::Phrase::Writing, a[3]});
      const auto file = device::loadImage(a[3], programmer::chipTarget(sel), {});
      return succeeded(file) && succeeded(programmer::bWriteEEClick(s, sel, file->bytes)) &&
             verify(s, sel, file->bytes);
    });
  } else if (a[0] == "abort" && a.size() == 2) {
    ok = abortRead(a[1]) == 0;
  } else {
    return usage();
  }
  return ok ? 0 : 1;
}
