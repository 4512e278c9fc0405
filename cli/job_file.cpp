#include "cli/job_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <toml++/toml.h>
#include <utility>

#include "cli/signals.h"
#include "device/image_files.h"
#include "image/checksum.h"
#include "link/port_list.h"

namespace quillet::cli {

namespace {

// The kind of a value as an engineer reads it, for "must be ..., not ...".
std::string kindOf(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::array: return "a list";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
  }
}

class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  std::string at(const toml::node& n) const { return path_ + ":" + std::to_string(n.source().begin.line) + ": "; }
  std::optional<std::string> error;
  void fail(std::string text) {
    if (!error) error = std::move(text);
  }

  std::string string(const toml::node& n, const std::string& key) {
    if (const auto v = n.value<std::string>(); n.is_string() && v) return *v;
    fail(at(n) + "\"" + key + "\" must be a string, not " + kindOf(n) + ".");
    return {};
  }
  bool boolean(const toml::node& n, const std::string& key) {
    if (n.is_boolean()) return *n.value<bool>();
    fail(at(n) + "\"" + key + "\" must be true or false, not " + kindOf(n) + ".");
    return false;
  }
  std::uint64_t count(const toml::node& n, const std::string& key) {
    if (n.is_integer() && *n.value<std::int64_t>() >= 0) return static_cast<std::uint64_t>(*n.value<std::int64_t>());
    fail(at(n) + "\"" + key + "\" must be a whole number of 0 or more, not " +
         (n.is_integer() ? std::string("a negative one") : kindOf(n)) + ".");
    return 0;
  }

 private:
  std::string path_;
};

// A relative name in the job is taken from the job file's folder, wherever the station starts.
std::string besideJob(const std::string& jobPath, const std::string& name) {
  if (name.empty() || std::filesystem::path(name).is_absolute()) return name;
  return (std::filesystem::path(jobPath).parent_path() / name).lexically_normal().string();
}

std::string yieldText(std::size_t ok, std::size_t all) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f%%", all ? 100.0 * static_cast<double>(ok) / static_cast<double>(all) : 0.0);
  return t;
}

// Enter on stdin, counted by a thread of its own that blocks in the read for the program's
// life (no read can be given up portably); none when stdin has ended. A waiting round takes
// only the Enters that come while it waits.
std::atomic<unsigned> enters{0};
void startEnterReader() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (std::string line; std::getline(std::cin, line);) ++enters;
    }).detach();
  });
}

bool portPresent(const std::string& port, const std::vector<std::string>& listed) {
  return link::findPort(listed, port) >= 0 || std::filesystem::exists(port);
}

// Until Enter, or every port (that can go: a remote one stays) gone and then all back. False
// when Ctrl+C came instead.
bool waitForNextRound(const std::vector<std::string>& ports) {
  std::vector<std::string> local;
  for (const auto& p : ports)
    if (!p.starts_with("rfc2217://") && !p.starts_with("tcp://")) local.push_back(p);
  std::fprintf(stderr, "Next round: press Enter, or swap the socket board%s (Ctrl+C ends).\n",
               local.size() == 1 ? "" : "s");
  const unsigned pressed = enters;
  bool gone = false;
  SignalState& s = signals();
  std::unique_lock lock(s.m);
  for (;;) {
    // The port list is cheap to take; a tenth of a second is quick enough for a hand.
    if (s.cv.wait_for(lock, std::chrono::milliseconds(100), [&s] { return s.stopAsked; })) return false;
    if (enters != pressed) return true;
    if (local.empty()) continue;
    const std::vector<std::string> listed = link::listPorts();
    const auto count = std::count_if(local.begin(), local.end(), [&](const auto& p) { return portPresent(p, listed); });
    if (!gone && count == 0) {
      gone = true;
      std::fprintf(stderr, "Board gone; waiting for it to come back.\n");
    } else if (gone && static_cast<std::size_t>(count) == local.size()) {
      return true;
    }
  }
}

bool isSha256(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

JobRead parseJob(const std::string& text, const std::string& path) {
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    const std::string line = std::to_string(e.source().begin.line);
    return {std::nullopt, path + ":" + line + ": " + std::string(e.description()) + "."};
  }
  Reader r(path);
  Job job;
  bool haveImage = false, haveSha = false, haveModel = false, havePorts = false, haveLog = false;
  for (auto&& [key, node] : root) {
    const std::string k(key.str());
    if (k == "image") job.image = r.string(node, k), haveImage = true;
    else if (k == "sha256") job.sha256 = r.string(node, k), haveSha = true;
    else if (k == "model") job.model = r.string(node, k), haveModel = true;
    else if (k == "operation") {
      if (r.string(node, k) != "write" && !r.error) r.fail(r.at(node) + "\"operation\" can only be \"write\".");
    } else if (k == "verify") job.verify = r.boolean(node, k);
    else if (k == "only_changed") job.onlyChanged = r.boolean(node, k);
    else if (k == "log") job.log = r.string(node, k), haveLog = true;
    else if (k == "ports") {
      havePorts = true;
      if (node.is_string() && node.value<std::string>() == "all") {
        job.ports = {"all"};
      } else if (const toml::array* list = node.as_array(); list && !list->empty()) {
        for (const toml::node& p : *list) job.ports.push_back(r.string(p, "ports"));
      } else {
        r.fail(r.at(node) + "\"ports\" must be a list of ports, such as [\"/dev/ttyUSB0\"], or \"all\"" +
               (list ? ", not an empty list." : ", not " + kindOf(node) + "."));
      }
    } else if (k == "serial") {
      const toml::table* s = node.as_table();
      if (!s) {
        r.fail(r.at(node) + "\"serial\" must be a table ([serial]), not " + kindOf(node) + ".");
        continue;
      }
      for (auto&& [skey, snode] : *s) {
        const std::string sk(skey.str());
        const std::string name = "serial." + sk;
        if (sk == "at") job.serialAt = r.count(snode, name);
        else if (sk == "start") job.serialStart = r.count(snode, name);
        else if (sk == "step") {
          job.serialStep = r.count(snode, name);
          if (job.serialStep == 0) r.fail(r.at(snode) + "\"serial.step\" must be 1 or more.");
        }
        else if (sk == "format") job.serialFormat = r.string(snode, name);
        else if (sk == "file") job.serialFile = r.string(snode, name);
        else r.fail(r.at(snode) + "unknown key \"" + name + "\" (at, start, step, format, file).");
      }
    } else {
      r.fail(r.at(node) + "unknown key \"" + k +
             "\" (image, sha256, model, operation, verify, only_changed, ports, log, [serial]).");
    }
  }
  if (r.error) return {std::nullopt, *r.error};
  for (const auto& [have, key] : {std::pair{haveImage, "image"}, {haveSha, "sha256"}, {haveModel, "model"},
                                  {havePorts, "ports"}, {haveLog, "log"}})
    if (!have) return {std::nullopt, path + ": the key \"" + key + "\" is missing."};
  if (!isSha256(job.sha256))
    return {std::nullopt, path + ":" + std::to_string(root["sha256"].node()->source().begin.line) +
                              ": \"sha256\" must be 64 hex digits, as sha256sum prints them."};
  for (char& ch : job.sha256) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  job.image = besideJob(path, job.image);
  job.log = besideJob(path, job.log);
  job.serialFile = besideJob(path, job.serialFile);
  return {std::move(job), {}};
}

int cmdJobRun(const Common& c, const std::string& jobPath, bool repeat) {
  std::ifstream f(jobPath, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "Cannot open the job file \"%s\".\n", jobPath.c_str());
    return kFile;
  }
  std::ostringstream text;
  text << f.rdbuf();
  const JobRead read = parseJob(text.str(), jobPath);
  if (!read.job) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    return kUsage;
  }
  const Job& job = *read.job;
  // The image file read once, before any port opens: a file changed since the job was made is
  // refused with nothing written, and every round writes the very bytes checked here, whatever
  // happens to the file during the day.
  const auto contents = device::loadFileBytes(job.image);
  if (!contents) {
    std::fprintf(stderr, "The job \"%s\" names an image that cannot be read. %s\n", jobPath.c_str(),
                 device::describe(contents.error()).c_str());
    return kFile;
  }
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(contents.value());
  const std::string sum = image::sha256Text(image::sha256({bytes->data(), bytes->size()}));
  if (sum != job.sha256) {
    std::fprintf(stderr,
                 "The image \"%s\" is not the job's: its SHA-256 is %s, the job \"%s\" fixes %s. Nothing written.\n",
                 job.image.c_str(), sum.c_str(), jobPath.c_str(), job.sha256.c_str());
    return kFile;
  }
  ProductionArgs p;
  p.ports = job.ports;
  p.log = job.log;
  p.serialAt = job.serialAt;
  p.serialStart = job.serialStart;
  p.serialStep = job.serialStep;
  p.serialFormat = job.serialFormat;
  p.serialFile = job.serialFile;
  ChipArgs a;
  a.model = job.model;
  a.file = job.image;
  a.verify = job.verify;
  a.onlyChanged = job.onlyChanged;
  a.fileContents = bytes;
  if (!repeat) return cmdMulti(c, p, job::Transfer::ChipWrite, a);

  // Read from the start, so that an Enter pressed while a round runs is not taken for the next.
  startEnterReader();
  int rc = kOk;
  std::size_t ok = 0, chips = 0;
  for (int round = 1;; ++round) {
    std::vector<int> codes;
    const int roundRc = cmdMulti(c, p, job::Transfer::ChipWrite, a, &codes);
    if (codes.empty()) return roundRc;  // refused before any port ran: the next round would be too
    if (roundRc != kOk && (rc == kOk || roundRc < rc)) rc = roundRc;
    const std::size_t roundOk = static_cast<std::size_t>(std::count(codes.begin(), codes.end(), kOk));
    ok += roundOk;
    chips += codes.size();
    // Held before the line is out, so that a Ctrl+C from here on ends with the totals.
    signals().inRun = true;
    std::fprintf(stderr, "Round %d: %zu ok, %zu failed. In all: %zu of %zu ok, yield %s.\n", round, roundOk,
                 codes.size() - roundOk, ok, chips, yieldText(ok, chips).c_str());
    if (interruptRequested() || !waitForNextRound(expandPorts(p.ports))) break;
    signals().inRun = false;
  }
  std::fprintf(stderr, "Stopped. %zu of %zu chips ok, yield %s.\n", ok, chips, yieldText(ok, chips).c_str());
  return rc;
}

}  // namespace quillet::cli
