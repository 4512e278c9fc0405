// tessaly-probe: a small console program on the core, for driving a Tessaly (or tessaly-sim
// behind Wine's COM port) from the Windows end-to-end tests.
//   tessaly-probe ports              the port list, one name a line
//   tessaly-probe info COMn [BAUD]   Connect SPY, then Disconnect; the log on stdout
// The exit code is 0 when the operation succeeded.
#include <cstdio>
#include <string>

#include "device/session.h"
#include "link/connection.h"
#include "link/port_list.h"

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
  std::fprintf(stderr, "usage: tessaly-probe ports | info COMn [BAUD]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "ports" && argc == 2) {
    for (const auto& p : link::listPorts()) std::printf("%s\n", p.c_str());
    return 0;
  }
  if (cmd == "info" && (argc == 3 || argc == 4)) {
    link::Connection conn(link::systemPortOpener());
    ConsoleReport report;
    device::Session s(conn, report);
    const int err = device::bInfoClick(s, device::Button::bInfo, argv[2], argc == 4 ? argv[3] : "4000000", 0);
    if (err == 0) s.bDisconnectClick();
    return err == 0 ? 0 : 1;
  }
  return usage();
}
