// The real quillet-cli program as a child process: its exit code, stdout and stderr.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim_process.h"
#include "tests/test_files.h"

extern char** environ;

namespace quillet::testing {

// A test of the real programs: a runtime folder of its own, so that no user's simulator is
// listed, and a folder for its files.
class ProgramTest : public ::testing::Test {
 protected:
  TempRuntimeDir runtime;
  TempDir dir;
};

struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Where the program's stdout goes: a pipe the test reads (by default), a path opened for
// writing (a file or a device), or a pipe whose reader has already gone.
struct CliStdout {
  std::string path;
  bool closedPipe = false;
};

// Runs quillet-cli with args. For each text in interruptAfter, in order, SIGINT goes to the
// program once its stderr holds that text (an empty text: at once after the previous one).
// under: a program and its arguments that run quillet-cli (a tracer), its path first.
// meanwhile: given stdout and stderr so far as they grow, until it returns true (to act on
// another program, such as the simulator, at a point of the run).
inline CliResult runCli(std::vector<std::string> args, std::vector<std::string> interruptAfter = {},
                        const CliStdout& to = {}, const std::vector<std::string>& under = {},
                        std::function<bool(const CliResult& soFar)> meanwhile = {}) {
  CliResult r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
  const bool readOut = to.path.empty() && !to.closedPipe;
  if (to.closedPipe) close(out[0]);
  args.insert(args.begin(), QUILLET_CLI_PATH);
  args.insert(args.begin(), under.begin(), under.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to.path.empty()) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, to.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) return r;
  // A guard against a hang, far beyond any run here; not a measure of speed.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::size_t nextSignal = 0;
  bool outOpen = readOut, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < giveUp) {
    while (nextSignal < interruptAfter.size() && r.err.find(interruptAfter[nextSignal]) != std::string::npos) {
      kill(pid, SIGINT);
      ++nextSignal;
    }
    if (meanwhile && meanwhile(r)) meanwhile = nullptr;
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 1000) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = read(i == 0 ? out[0] : err[0], buf, sizeof buf);
      if (n > 0) (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      else (i == 0 ? outOpen : errOpen) = false;
    }
  }
  if (outOpen || errOpen) kill(pid, SIGKILL);
  if (!to.closedPipe) close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return r;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace quillet::testing
