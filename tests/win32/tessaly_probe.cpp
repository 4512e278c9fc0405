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
#include "files/bin_file.h"
#include "link/connection.h"
#include "link/port_list.h"
#include "programmer/chip_transfer.h"

namespace {

using namespace quillet;

// The log goes to stdout line by line; the window's other parts have nothing to show here.
class ConsoleReport final : public device::Reporter {
 public:
  void poruka(const std::string& line) override {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void clearLog() override {}
  void replaceLog(const std::string& text) override { poruka(text); }
  void appendLogText(const std::string& text) override { std::printf("%s", text.c_str()); }
  void traceLines(std::vector<std::string> lines) override {
    for (const auto& l : lines) poruka(l);
  }
  void setMaxValue(int) override {}
  void setProgress(int) override {}
  void applySet(device::ControlSet) override {}
  void setStartCaption(const std::string&) override {}
  void setTimer1(bool) override {}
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

// Connects with the button, runs op, disconnects; the first error number ends it.
template <typename Op>
int connected(const std::string& port, device::Button button, int family, Op op) {
  link::Connection conn(link::systemPortOpener());
  ConsoleReport report;
  device::Session s(conn, report);
  int err = device::bInfoClick(s, button, port, "4000000", family);
  if (err != 0) return err;
  try {
    err = op(s);
  } catch (const files::FileError& e) {
    std::printf("%s\n", e.what());
    return -1;
  }
  if (err == 0) s.bDisconnectClick();
  return err;
}

// The chip's bytes as the device gives them back, against the file.
int verify(device::Session& s, const device::Selection& sel, const std::string& path) {
  std::vector<std::uint8_t> want(static_cast<std::size_t>(device::modelSize(sel.family, sel.model)), 0xFF);
  files::readBinFile(path, want.data(), want.size());
  if (const int err = programmer::readChip(s, sel)) {
    s.failOperation(err);
    return err;
  }
  const auto got = s.conn.imageBuf();
  const auto diff = std::mismatch(want.begin(), want.end(), got).first;
  if (diff != want.end()) {
    std::printf("Verify failed at 0x%zX.\n", static_cast<std::size_t>(diff - want.begin()));
    return -1;
  }
  std::printf("Verified.\n");
  return 0;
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
  int err = 0;
  if (a[0] == "ports" && a.size() == 1) {
    for (const auto& p : link::listPorts()) std::printf("%s\n", p.c_str());
  } else if (a[0] == "info" && (a.size() == 2 || a.size() == 3)) {
    link::Connection conn(link::systemPortOpener());
    ConsoleReport report;
    device::Session s(conn, report);
    err = device::bInfoClick(s, device::Button::bInfo, a[1], a.size() == 3 ? a[2] : "4000000", 0);
    if (err == 0) s.bDisconnectClick();
  } else if ((a[0] == "emu-upload" || a[0] == "emu-download") && a.size() == 3) {
    const bool up = a[0] == "emu-upload";
    err = connected(a[1], device::Button::bInfo, device::kFamilyMicrowire, [&](device::Session& s) {
      if (up) {
        emulator::uploadPrologue(s);
        return emulator::bUploadClick(s, a[2]);
      }
      emulator::downloadPrologue(s);
      return emulator::bDownloadClick(s, a[2]);
    });
  } else if ((a[0] == "chip-write" || a[0] == "chip-read") && a.size() == 4) {
    const device::Selection sel{device::kFamilyI2C, modelIndex(device::kFamilyI2C, a[2]), 0};
    if (sel.model < 0) return usage();
    const bool write = a[0] == "chip-write";
    err = connected(a[1], device::Button::bInfoProg, sel.family, [&](device::Session& s) {
      if (!write) return programmer::bReadEEClick(s, sel, a[3]);
      const int e = programmer::bWriteEEClick(s, sel, a[3]);
      return e != 0 ? e : verify(s, sel, a[3]);
    });
  } else if (a[0] == "abort" && a.size() == 2) {
    err = abortRead(a[1]);
  } else {
    return usage();
  }
  return err == 0 ? 0 : 1;
}
