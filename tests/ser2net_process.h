// A real ser2net on the loopback address in front of a local port, started by the test with
// a generated configuration; and a TCP relay that can cut a connection in mid-transfer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tcp_loopback.h"

extern char** environ;

namespace quillet::testing {

// Where ser2net is installed, if it is.
inline std::optional<std::string> ser2netPath() {
  for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net", "/usr/local/bin/ser2net"})
    if (access(p, X_OK) == 0) return std::string(p);
  return std::nullopt;
}

inline constexpr const char* kNoSer2net = "ser2net is not installed (Debian: apt-get install ser2net)";

// A TCP port on 127.0.0.1 that nothing listens on right now.
inline int freeTcpPort() {
  int port = 0;
  const int fd = listenOnLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

// True while something listens on 127.0.0.1:port (or any address), seen in /proc/net/tcp.
inline bool listeningOn(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state;
      in >> slot >> local >> remote >> state;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
    }
  }
  return false;
}

class Ser2net {
 public:
  // Serves `device` at 921600 8N1 as RFC 2217 on one port, as plain Telnet (no
  // COM-PORT-OPTION) on another, and as a raw TCP stream on a third. ok() is false when it did not come up. charDelay keeps
  // ser2net's default of holding device bytes back for a moment to gather more.
  Ser2net(const std::string& device, const std::filesystem::path& dir, bool charDelay = false) {
    rfcPort_ = freeTcpPort();
    telnetPort_ = freeTcpPort();
    tcpPort_ = freeTcpPort();
    const auto config = dir / "ser2net.yaml";
    std::ofstream(config) << "%YAML 1.1\n---\n"
                          << "connection: &tessaly\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfcPort_ << "\n"
                          << "  connector: serialdev," << device << ",921600n81,local\n"
                          << "  options:\n    kickolduser: true\n    chardelay: " << (charDelay ? "true" : "false") << "\n"
                          << "connection: &plain\n"
                          << "  accepter: telnet,tcp,127.0.0.1," << telnetPort_ << "\n"
                          << "  connector: serialdev," << device << ",921600n81,local\n"
                          << "connection: &raw\n"
                          << "  accepter: tcp,127.0.0.1," << tcpPort_ << "\n"
                          << "  connector: serialdev," << device << ",921600n81,local\n"
                          << "  options:\n    kickolduser: true\n    chardelay: " << (charDelay ? "true" : "false") << "\n";
    const std::string log = (dir / "ser2net.log").string();
    std::vector<std::string> args = {*ser2netPath(), "-n", "-c", config.string(), "-P", (dir / "ser2net.pid").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // It is up once all accepters listen; give it a few seconds on a loaded machine.
    for (int i = 0; i < 500 && pid_ > 0 && !ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool ok() const { return pid_ > 0 && listeningOn(rfcPort_) && listeningOn(telnetPort_) && listeningOn(tcpPort_); }
  int rfcPort() const { return rfcPort_; }
  int tcpPort() const { return tcpPort_; }
  std::string portName() const { return "rfc2217://127.0.0.1:" + std::to_string(rfcPort_); }
  std::string plainTelnetName() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }
  std::string tcpName() const { return "tcp://127.0.0.1:" + std::to_string(tcpPort_); }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int rfcPort_ = 0;
  int telnetPort_ = 0;
  int tcpPort_ = 0;
};

// Relays one TCP connection from 127.0.0.1:port() to a target port and cuts both sides once
// the client has sent cutAt bytes (set while it runs; 0 = never). portName() uses scheme.
class TcpCutter {
 public:
  explicit TcpCutter(int targetPort, std::string scheme = "rfc2217") : target_(targetPort), scheme_(std::move(scheme)) {
    listen_ = listenOnLoopback(&port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TcpCutter() {
    stop_.store(true);
    thread_.join();
    close(listen_);
  }
  TcpCutter(const TcpCutter&) = delete;
  TcpCutter& operator=(const TcpCutter&) = delete;

  std::string portName() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  std::size_t clientBytes() const { return fromClient_.load(); }
  void cutAt(std::size_t n) { cutAt_.store(n); }

 private:
  void run() {
    pollfd l{listen_, POLLIN, 0};
    while (!stop_.load() && poll(&l, 1, 20) <= 0) {
    }
    if (stop_.load()) return;
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(target_));
    if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) relay(client, server);
    if (client >= 0) close(client);
    close(server);
  }

  void relay(int client, int server) {
    char buf[4096];
    while (!stop_.load()) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int from = i == 0 ? client : server;
        const int to = i == 0 ? server : client;
        std::size_t room = sizeof buf;
        const std::size_t limit = cutAt_.load();
        if (i == 0 && limit > 0) room = std::min(room, limit - std::min(limit, fromClient_.load()));
        const ssize_t r = room == 0 ? 0 : recv(from, buf, room, 0);
        if (r <= 0) return;  // closed, or the cut is reached
        if (send(to, buf, static_cast<std::size_t>(r), MSG_NOSIGNAL) != r) return;
        if (i == 0) fromClient_ += static_cast<std::size_t>(r);
      }
    }
  }

  int target_;
  std::string scheme_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fromClient_{0};
  std::atomic<std::size_t> cutAt_{0};
  std::thread thread_;
};

}  // namespace quillet::testing
