// The real tessaly-sim program as a child process, announcing into a private runtime folder
// so that it never meets a user's own sim.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quillet::testing {

// Points XDG_RUNTIME_DIR at a fresh folder for the life of the object.
class TempRuntimeDir {
 public:
  TempRuntimeDir() {
    char pattern[] = "/tmp/quillet-test-XXXXXX";
    if (const char* made = mkdtemp(pattern)) path_ = made;
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TempRuntimeDir() {
    if (old_) setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

class SimProcess {
 public:
  // Starts tessaly-sim with the given options (the environment as it is now) and waits for
  // its announce line; announced() is empty when none came. With stderrPath its stderr goes
  // to that file.
  explicit SimProcess(const std::vector<std::string>& options = {}, const std::string& stderrPath = "") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {TESSALY_SIM_PATH};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!stderrPath.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid_ > 0) announced_ = readLine(out[0], 5000);
    close(out[0]);
  }
  ~SimProcess() { stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& announced() const { return announced_; }

  // Ends it as the user would (SIGTERM) and waits; the exit status, or -1.
  int stop() { return end(SIGTERM); }
  // Ends it with no chance to tidy up, as a crash or `kill -9` would.
  void killHard() { end(SIGKILL); }
  // Pulls the device out: the simulator closes its side of the pty and withdraws the port.
  void unplug() {
    if (pid_ > 0) kill(pid_, SIGUSR1);
  }

 private:
  int end(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string readLine(int fd, int ms) {
    std::string line;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return c == '\n' ? line : std::string();
  }

  pid_t pid_ = -1;
  std::string announced_;
};

// quillet-cli's arguments aimed at this simulator with -p, so no other port on the machine is
// picked.
inline std::vector<std::string> on(const SimProcess& sim, std::vector<std::string> args) {
  args.insert(args.begin(), {"-p", sim.announced()});
  return args;
}

}  // namespace quillet::testing
