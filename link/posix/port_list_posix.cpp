#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "link/port_list.h"

namespace quillet::link {

namespace fs = std::filesystem;

namespace {

// ttyS entries exist for every possible 8250 port; only those with a real UART behind them
// (a port type other than 0 = unknown) are worth listing.
bool realUart(const fs::path& entry) {
  std::error_code ec;
  const fs::path typeFile = entry / "type";
  if (!fs::exists(typeFile, ec)) return true;
  FILE* f = std::fopen(typeFile.c_str(), "r");
  if (!f) return false;
  int type = 0;
  const bool ok = std::fscanf(f, "%d", &type) == 1;
  std::fclose(f);
  return ok && type != 0;
}

std::vector<std::string> systemPorts() {
  std::vector<std::string> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    if (!fs::exists(entry.path() / "device", ec)) continue;  // virtual consoles, ptys
    if (name.starts_with("ttyS") && !realUart(entry.path())) continue;
    const std::string dev = "/dev/" + name;
    if (fs::exists(dev, ec)) ports.push_back(dev);
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

bool laterThan(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A simulator makes its pseudo-terminal first and then the link. When it is killed the link
// stays: its target is gone, or the system has given the number to a pseudo-terminal made
// since (a node whose status changed after the link was made).
bool liveAnnouncement(const fs::path& link) {
  struct stat self {}, target {};
  if (lstat(link.c_str(), &self) != 0 || !S_ISLNK(self.st_mode)) return false;
  if (stat(link.c_str(), &target) != 0) return false;
  return !laterThan(target.st_ctim, self.st_mtim);
}

std::vector<std::string> announcedPorts() {
  std::vector<std::string> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(announceDir(), ec))
    if (liveAnnouncement(entry.path())) ports.push_back(entry.path().string());
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace

std::string announceDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
    return std::string(xdg) + "/tessaly/ports";
  return "/tmp/tessaly-" + std::to_string(getuid()) + "/ports";
}

bool makeAnnounceDir() {
  const std::string dir = announceDir();
  // Each missing folder on the way, private to this user (the /tmp fallback is shared).
  for (std::size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

std::vector<std::string> listPorts() {
  std::vector<std::string> ports = systemPorts();
  for (auto& p : announcedPorts()) ports.push_back(std::move(p));
  return ports;
}

std::string devicePathFor(const std::string& portName) { return portName; }

}  // namespace quillet::link
