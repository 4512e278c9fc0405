// tessaly-sim: a simulated Tessaly on a pseudo-terminal, listed by Quillet beside the real
// serial ports for as long as it runs.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "quillet/version.h"
#include "sim/firmware.h"
#include "sim/pty_server.h"
#include "sim/replay_device.h"
#include "text/hex_digits.h"

namespace {

using quillet::sim::CommandFault;
using quillet::sim::Config;
using quillet::sim::ReplyFault;
using quillet::sim::StopMode;

// Printed to stdout by --help and to stderr after every usage error.
constexpr const char* kUsage =
    "Usage: tessaly-sim [options]\n"
    "Serves a simulated Tessaly on a pseudo-terminal and announces it to Quillet; prints the\n"
    "announced port path and runs until interrupted.\n"
    "\n"
    "  --name NAME          port name to announce (default tessaly-sim-<pid>)\n"
    "  --device-version TEXT\n"
    "                       the device's version reply (default \"eee 2.0\")\n"
    "  --lite               programmer-only device: version \"eep 1.0\"\n"
    "  --serial HEX         serial number reply, bytes as sent (default 78563412)\n"
    "  --signature HEX      signature reply, bytes as sent (default 1E9587)\n"
    "Faults:\n"
    "  --no-ready           never send the ready byte\n"
    "  --silent-after-ready no reply to the version request\n"
    "  --bad-check CMD      wrong check byte in every reply to CMD (hex code such as 82,\n"
    "                       or VERSION, SERIAL, SIGNATURE, EMU_READ, EMU_WRITE, SETUP,\n"
    "                       CHIP_WRITE)\n"
    "  --stop-mode MODE     answer to the stop polls: sync (default), busy-sync, silent,\n"
    "                       zero, busy\n"
    "  --sniff-no-end       ignore the DTR pulse that ends a capture\n"
    "  --sniff-no-sync      end a capture but never send the ready byte after it\n"
    "  --sniff-end-after MS end every capture by itself MS ms after it started, as the DTR\n"
    "                       pulse would (for hosts that cannot pulse DTR, such as Wine)\n"
    "  --chip-fault ADDR    every chip write covering ADDR (hex) leaves that byte with its\n"
    "                       lowest bit flipped, so reading the chip back finds it changed\n"
    "  --unplug-after BYTES once the host has sent BYTES bytes, close the pseudo-terminal and\n"
    "                       withdraw the port, as a pulled adapter (SIGUSR1 does it at once);\n"
    "                       then wait to be ended\n"
    "  --die-after BYTES    once the host has sent BYTES bytes, end at once without tidying\n"
    "                       up, as a crash or kill -9\n"
    "Target (what the emulated target does while an emulation runs):\n"
    "  --target NAME        a built-in access pattern instead of the default few accesses:\n"
    "                       read-all (READ every address), ewen-write-ewds (read all, EWEN,\n"
    "                       write 0x10-0x17, EWDS, read them back), write-without-ewen (two\n"
    "                       WRITEs before EWEN, one after), stream (READ every address over\n"
    "                       and over until the run stops, one word per word time of the line)\n"
    "  --target-file FILE   the instructions in FILE, one a line: READ 0x10, WRITE 0x10 0xA5,\n"
    "                       ERASE 0x10, EWEN, EWDS, ERAL, WRAL 0xFF, READ ALL; a count such\n"
    "                       as x100 repeats a line; # starts a comment\n"
    "  --target-words N     the target falls silent after N trace words\n"
    "  --target-interval US one trace word every US microseconds (default 1000; stream: the\n"
    "                       word time of --line-rate, or of 4000000 baud, 5 us)\n"
    "Line and record:\n"
    "  --line-rate BAUD     pace both directions as a line of BAUD would (10 bits a byte)\n"
    "  --wire-log FILE      on exit, write what the host did to FILE, one line each:\n"
    "                       \"W <hex bytes>\" for a write, \"DTR 0|1\", \"PURGE\"\n"
    "Replay:\n"
    "  --replay FILE        be the device of a session recorded with quillet-cli --record\n"
    "                       (or the window's Record Session...): answer as the device did\n"
    "                       while the host does as it did, at the recorded pace; at the first\n"
    "                       difference say so on stderr and fall silent (the device options\n"
    "                       above do not apply)\n"
    "  --replay-fast        answer at once instead of at the recorded pace\n"
    "  --help               this text\n"
    "  --version            the program's version\n";

// Accepts a command name in any case, with or without "CMD_", or one hex byte with an optional
// "0x": "cmd_version" gives CMD_VERSION, "82" gives 0x82, and "0x5" is padded to "05".
std::optional<std::uint8_t> parseCommand(std::string text) {
  namespace q = quillet::link;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.starts_with("CMD_")) text.erase(0, 4);
  static const std::pair<const char*, std::uint8_t> names[] = {
      {"EMU_READ", q::CMD_EMU_READ},   {"EMU_WRITE", q::CMD_EMU_WRITE}, {"SETUP", q::CMD_SETUP},
      {"CHIP_WRITE", q::CMD_CHIP_WRITE}, {"VERSION", q::CMD_VERSION},  {"SERIAL", q::CMD_SERIAL},
      {"SIGNATURE", q::CMD_SIGNATURE}};
  for (const auto& [name, code] : names)
    if (text == name) return code;
  if (text.starts_with("0X")) text.erase(0, 2);
  if (text.size() == 1) text.insert(0, "0");
  const auto b = quillet::parseHexPairs(text);
  // Anything that is not exactly one byte of hex is refused.
  if (!b || b->size() != 1) return std::nullopt;
  return b->front();
}

// Mode names match only in lower case.
std::optional<StopMode> parseStopMode(const std::string& text) {
  if (text == "sync") return StopMode::SyncAtOnce;
  if (text == "busy-sync") return StopMode::BusyThenSync;
  if (text == "silent") return StopMode::Silent;
  if (text == "zero") return StopMode::ZeroForever;
  if (text == "busy") return StopMode::BusyForever;
  return std::nullopt;
}

struct Options {
  Config config;
  std::vector<CommandFault> faults;
  std::string name;
  // 0 when --line-rate was not given.
  std::uint32_t lineRate = 0;
  std::string wireLog;
  std::string replay;
  bool replayFast = false;
  bool dieWhenUnplugged = false;  // --die-after
  std::string target;  // "--target NAME" or "--target-file FILE"
  // Set only by --target-interval, and it wins over the stream default.
  std::optional<std::int64_t> targetIntervalUs;
};

// Exit code 2 for every bad command line.
int usageError(const std::string& what) {
  std::fprintf(stderr, "tessaly-sim: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// A target script from a file, or nullopt with why not.
std::optional<quillet::sim::TargetScript> loadTarget(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Reads the whole file; errno explains a failed open or read.
  if (!(in && text << in.rdbuf())) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  auto script = quillet::sim::parseTargetScript(text.str(), &why);
  // The path is put in front of parseTargetScript's "line N: ..." message.
  if (!script) why = path + ": " + why;
  return script;
}

// Returns -1 to go on, else the exit code.
int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    // Only a long option can carry "=value": "--name=x" splits into "--name" and "x".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Without an inline value, the next argument is taken and skipped, even when it starts with
    // "--".
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    // Flags refuse an inline value; a successful flag returns -1 so that parsing goes on.
    const auto flag = [&](auto set) {
      if (inlineValue) return usageError(arg + " takes no value");
      set();
      return -1;
    };
    // rc stays -1 unless a flag failed; value options return from inside their own branch on
    // error.
    int rc = -1;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("tessaly-sim " QUILLET_VERSION);
      return 0;
    } else if (arg == "--lite") {
      rc = flag([&] { o.config.version = "eep 1.0"; });
    } else if (arg == "--no-ready") {
      rc = flag([&] { o.config.sendReady = false; });
    } else if (arg == "--silent-after-ready") {
      rc = flag([&] { o.faults.push_back({quillet::link::CMD_VERSION, 0, ReplyFault::Silent}); });
    } else if (arg == "--sniff-no-end") {
      rc = flag([&] { o.config.sniffNoEnd = true; });
    } else if (arg == "--replay-fast") {
      rc = flag([&] { o.replayFast = true; });
    } else if (arg == "--sniff-no-sync") {
      rc = flag([&] { o.config.sniffNoSync = true; });
    } else if (arg == "--name" || arg == "--device-version" || arg == "--serial" || arg == "--signature" ||
               arg == "--bad-check" || arg == "--stop-mode" || arg == "--chip-fault" || arg == "--line-rate" ||
               arg == "--wire-log" || arg == "--sniff-end-after" || arg == "--replay" ||
               arg == "--unplug-after" || arg == "--die-after" || arg == "--target" ||
               arg == "--target-file" || arg == "--target-words" || arg == "--target-interval") {
      const auto v = value();
      if (!v) return usageError(arg + " needs a value");
      if (arg == "--name") {
        o.name = *v;
      } else if (arg == "--wire-log") {
        o.wireLog = *v;
      } else if (arg == "--replay") {
        o.replay = *v;
      } else if (arg == "--target" || arg == "--target-file") {
        // --target and --target-file together, or either one twice, is refused.
        if (!o.target.empty()) return usageError("only one of --target and --target-file");
        o.target = arg + " " + *v;
        std::string why;
        // The script is kept in the firmware config; o.target keeps the option and its argument
        // for main's stream check.
        o.config.script = arg == "--target" ? quillet::sim::builtInTarget(*v) : loadTarget(*v, why);
        if (!o.config.script)
          return arg == "--target" ? usageError("unknown target " + *v + " (" + quillet::sim::kBuiltInTargets + ")")
                                   : usageError(why);
      } else if (arg == "--target-words" || arg == "--target-interval") {
        char* end = nullptr;
        errno = 0;
        // Base 10. A leading '-' is checked by hand, since strtoull would accept and negate it.
        // Zero is refused, and so is an interval above 60,000,000 us, one minute.
        const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
        if (v->empty() || (*v)[0] == '-' || *end != '\0' || errno != 0 || n == 0 ||
            (arg == "--target-interval" && n > 60'000'000))
          return usageError("bad value for " + arg + ": " + *v);
        if (arg == "--target-words") o.config.scriptWordLimit = n;
        else o.targetIntervalUs = static_cast<std::int64_t>(n);
      } else if (arg == "--chip-fault" || arg == "--line-rate") {
        const bool hex = arg == "--chip-fault";
        char* end = nullptr;
        const unsigned long n = std::strtoul(v->c_str(), &end, hex ? 16 : 10);
        // --chip-fault is hex below 0x20000; --line-rate is decimal from 1 to 100,000,000.
        if (v->empty() || *end != '\0' || (hex ? n >= 0x20000 : n == 0 || n > 100000000))
          return usageError("bad value for " + arg + ": " + *v);
        if (hex) o.config.chipWeakCell = n;
        else o.lineRate = static_cast<std::uint32_t>(n);
      } else if (arg == "--device-version") {
        o.config.version = *v;
      } else if (arg == "--serial" || arg == "--signature") {
        const auto bytes = quillet::parseHexPairs(*v);
        if (!bytes) return usageError("bad hex bytes for " + arg + ": " + *v);
        (arg == "--serial" ? o.config.serial : o.config.signature) = *bytes;
      } else if (arg == "--unplug-after" || arg == "--die-after") {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
        // The first character must be a digit, so signs and leading spaces are refused; 0 is
        // allowed.
        if (v->empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>((*v)[0])))
          return usageError("bad byte count for " + arg + ": " + *v);
        // Both options set the same count, so the later one wins, and dieWhenUnplugged follows it.
        o.config.unplugAfterHostBytes = static_cast<std::size_t>(n);
        o.dieWhenUnplugged = arg == "--die-after";
      } else if (arg == "--sniff-end-after") {
        char* end = nullptr;
        const long long ms = std::strtoll(v->c_str(), &end, 10);
        // 0 is accepted.
        if (v->empty() || *end != '\0' || ms < 0) return usageError("bad time for " + arg + ": " + *v);
        o.config.sniffEndAfterMs = ms;
      } else if (arg == "--bad-check") {
        const auto code = parseCommand(*v);
        if (!code) return usageError("unknown command " + *v);
        o.faults.push_back({*code, 0, ReplyFault::BadCheck});
      } else {
        const auto mode = parseStopMode(*v);
        if (!mode) return usageError("unknown stop mode " + *v);
        o.config.stopMode = *mode;
      }
    } else {
      return usageError("unknown option " + arg);
    }
    // A failed flag ends parsing with its exit code.
    if (rc >= 0) return rc;
  }
  return -1;
}

// Takes the signal that ended serving: true for the unplug signal, false for a stop.
bool unplugAsked(int stopFd) {
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so with no signal pending the read fails and this answers
  // false.
  if (read(stopFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
  return info.ssi_signo == SIGUSR1;
}

// After an unplug: until a stop signal (a second unplug changes nothing).
void waitForStop(int stopFd) {
  while (true) {
    pollfd fd{stopFd, POLLIN, 0};
    // Blocks until a signal is pending; an interrupted poll is retried, and any other poll failure
    // gives up.
    if (poll(&fd, 1, -1) < 0 && errno != EINTR) return;
    signalfd_siginfo info{};
    // A SIGUSR1 or a failed read goes round again; any other signal ends the wait.
    if (read(stopFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo != SIGUSR1) return;
  }
}

bool writeWireLog(const std::string& path, const quillet::sim::Firmware& fw) {
  using Kind = quillet::sim::WireEvent::Kind;
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // One line per recorded host event: a write of 01 A5 becomes "W 01 A5", and anything that is
  // neither a write nor DTR is written as PURGE.
  for (const auto& e : fw.events()) {
    if (e.kind == Kind::Write) {
      std::fputc('W', f);
      for (std::uint8_t b : e.bytes) std::fprintf(f, " %02X", b);
      std::fputc('\n', f);
    } else if (e.kind == Kind::Dtr) {
      std::fprintf(f, "DTR %d\n", e.dtr ? 1 : 0);
    } else {
      std::fputs("PURGE\n", f);
    }
  }
  // fclose's result also covers buffered output that fails to be written at close.
  return std::fclose(f) == 0;
}

// The session to replay, or nullopt after saying why it cannot be used.
std::optional<quillet::link::Session> loadSession(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!(in && text << in.rdbuf())) {
    std::fprintf(stderr, "tessaly-sim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  try {
    // A session that does not parse comes back as a SessionError, which is reported here.
    return quillet::link::parseSession(text.str());
  } catch (const quillet::link::SessionError& e) {
    std::fprintf(stderr, "tessaly-sim: %s: %s\n", path.c_str(), e.what());
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int rc = parse(argc, argv, o); rc >= 0) return rc;
  // Checked after parsing, so the options may come in any order.
  if (o.replayFast && o.replay.empty()) return usageError("--replay-fast needs --replay FILE");
  std::unique_ptr<quillet::sim::ReplayDevice> replay;
  if (!o.replay.empty()) {
    const auto session = loadSession(o.replay);
    if (!session) return 1;
    // Each report is flushed at once, so a divergence shows while the simulator keeps running.
    replay = std::make_unique<quillet::sim::ReplayDevice>(*session, o.replayFast, [](const std::string& line) {
      std::fprintf(stderr, "tessaly-sim: %s\n", line.c_str());
      std::fflush(stderr);
    });
  }
  // Default name: "tessaly-sim-" followed by the process id, such as tessaly-sim-4242.
  if (o.name.empty()) o.name = "tessaly-sim-" + std::to_string(getpid());
  // Checked once all options are read, so --target may come after these.
  if ((o.config.scriptWordLimit || o.targetIntervalUs) && !o.config.script)
    return usageError("--target-words and --target-interval need --target or --target-file");
  // An explicit --target-interval wins. Otherwise the stream target takes one word time of the
  // line, 20 bit times rounded to the nearest microsecond: at 115200 baud, (20,000,000 + 57,600) /
  // 115,200 = 174 us; at the default 4,000,000 baud, 5 us. At 100,000,000 baud it would round to 0
  // and is raised to 1.
  if (o.targetIntervalUs) {
    o.config.traceIntervalUs = *o.targetIntervalUs;
  } else if (o.target == "--target stream") {
    // A word is two bytes of ten bits each on the line.
    o.config.traceIntervalUs = std::max<std::int64_t>(1, (20'000'000LL + (o.lineRate ? o.lineRate : 4'000'000) / 2) /
                                                             (o.lineRate ? o.lineRate : 4'000'000));
  }

  // The stop signals arrive through a descriptor in the serve loop, so the link is removed
  // on every ordinary way out.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, SIGUSR1);  // unplug
  // The stop signals must be blocked before signalfd can take them; otherwise they keep their
  // default action and end the process before the serve loop sees them.
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  // Writes to a closed peer then fail with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking, so unplugAsked can check for a pending signal without waiting.
  const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stopFd < 0) {
    std::perror("tessaly-sim: signalfd");
    return 1;
  }

  // With --replay the server is given the ReplayDevice instead, so this firmware sees no host
  // traffic; the wire log and the unplug checks below read only this firmware.
  quillet::sim::Firmware fw(o.config);
  for (const auto& f : o.faults) fw.addFault(f);
  // The cast gives both branches of the conditional the common type DeviceModel&.
  quillet::sim::PtyServer server(replay ? static_cast<quillet::sim::DeviceModel&>(*replay) : fw);
  std::string error;
  if (!server.open(&error)) {
    std::fprintf(stderr, "tessaly-sim: %s\n", error.c_str());
    return 1;
  }
  // An empty path means the announcement failed; error() says why.
  auto announced = std::make_unique<quillet::sim::Announcement>(server.slavePath(), o.name);
  if (announced->path().empty()) {
    std::fprintf(stderr, "tessaly-sim: %s\n", announced->error().c_str());
    return 1;
  }
  // Flushed at once, so a reader of stdout gets the path while the simulator still runs.
  std::printf("%s\n", announced->path().c_str());
  std::fflush(stdout);

  server.setLineRate(o.lineRate);
  // A paced line wakes to the microsecond; the default 50 us slack on every timed wait would
  // add a tenth of a millisecond to each request and reply.
  if (o.lineRate > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const bool served = server.serve(stopFd, &error);
  if (!served) std::fprintf(stderr, "tessaly-sim: %s\n", error.c_str());
  // _exit skips every destructor and the wire log, so the pseudo-terminal and the announcement are
  // left as a crash would leave them.
  if (served && fw.unplugged() && o.dieWhenUnplugged) _exit(1);
  // If the firmware did not unplug itself, the pending signal is read: SIGUSR1 means unplug, and
  // any other stop is consumed here and falls through to the exit path.
  if (served && (fw.unplugged() || unplugAsked(stopFd))) {
    // Pulled out: the host's port hangs up and leaves the list; the program waits to be ended.
    server.closePty();
    // Dropping the announcement withdraws the port from the list before the wait.
    announced.reset();
    waitForStop(stopFd);
  }
  // The wire log is written on every path except _exit; after an unplug, it is written only once a
  // stop signal arrives.
  if (!o.wireLog.empty() && !writeWireLog(o.wireLog, fw)) {
    std::fprintf(stderr, "tessaly-sim: cannot write %s: %s\n", o.wireLog.c_str(), std::strerror(errno));
    return 1;
  }
  // Exit 1 when serving failed, even if the wire log was written.
  return served ? 0 : 1;
}
