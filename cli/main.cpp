// quillet-cli: the Tessaly's operations from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_commands.h"
#include "cli/job_file.h"
#include "cli/job_stats.h"
#include "cli/messages.h"
#include "cli/signals.h"
#include "cli/multi_port.h"
#include "image/image_file.h"
#include "job/models.h"
#include "job/transfer.h"
#include "quillet/version.h"

using namespace quillet::cli;
namespace job = quillet::job;

namespace {

// Shown under the top-level help only; each device command gets one of the shorter footers below,
// which point back here for the exit codes.
constexpr const char* kFooter = R"(Without -p the one USB serial port or running tessaly-sim is used; -p takes a path or a
name as `ports` shows it. With -p given more than once, or -p all, chip write/read/verify/erase/
blank-check and emu upload/download/compare run on every port at once, and info shows each port's
device; with several ports the exit code is the first failure in the list below.
Ctrl+C (or SIGTERM) stops a run through the device's stop handshake; a second one ends at once.
`quillet-cli help COMMAND` (or COMMAND --help) tells more about a command.

Exit codes:
  0    success
  1    any other failure
  2    wrong usage
  3    no port to choose, several to choose from, the port cannot be opened, or it went away
  4    the device failed a step ("Error: N" with its meaning) or is of the wrong kind
  5    verify or compare found a difference, erase or blank check a byte other than 0xFF
  6    a file could not be read or written
  7    trace: lines of the trace file were skipped (each said on stderr); the rest was decoded
  130  ended at once by Ctrl+C
)";

// Under each command that talks to the device.
constexpr const char* kDeviceFooter =
    "-p PORT, -b BAUD and -q may stand before or after the command; `quillet-cli --help` tells them\n"
    "and the exit codes.\n";
// For emu run and sniff, which run until Ctrl+C or --for and so stop through the handshake.
constexpr const char* kRunFooter =
    "Ctrl+C (or SIGTERM) stops the run through the device's stop handshake; a second one ends at once.\n"
    "-p PORT, -b BAUD and -q may stand before or after the command; `quillet-cli --help` tells them\n"
    "and the exit codes.\n";
// For chip write only: here Ctrl+C ends at once instead of going through the stop handshake.
constexpr const char* kWriteFooter =
    "Ctrl+C ends at once and leaves the chip partly written.\n"
    "-p PORT, -b BAUD and -q may stand before or after the command; `quillet-cli --help` tells them\n"
    "and the exit codes.\n";

// The help text of every image-file argument; outputs append " to write, - for the standard
// output".
constexpr const char* kImageFile = "image file (BIN, Intel HEX or S-record)";

// Options such as -p live on the top app, and fallthrough lets them follow a subcommand, so the
// search walks from app up through each parent; it gives nullptr when none has the name, without
// throwing.
const CLI::Option* findOption(CLI::App* app, const std::string& name) {
  for (; app != nullptr; app = app->get_parent())
    if (const CLI::Option* o = app->get_option_no_throw(name)) return o;
  return nullptr;
}

// Flags expect no items. An unknown option (null) also counts as taking none, so the word scan
// never swallows the next word for it.
bool takesValue(const CLI::Option* o) { return o != nullptr && o->get_items_expected_min() > 0; }

std::vector<CLI::App*> commandsOf(CLI::App* app) {
  // The filter accepts every subcommand, so this lists all of them.
  return app->get_subcommands([](CLI::App*) { return true; });
}

// "quillet-cli chip": the words that lead to app, for its help's usage line.
std::string pathTo(CLI::App* app) {
  std::string path;
  // The path is built from the parent upward, putting each name in front: for "write" under "chip"
  // under "quillet-cli" it is "quillet-cli chip". The app's own name is left out, and the top app
  // gives "".
  for (CLI::App* a = app->get_parent(); a != nullptr; a = a->get_parent())
    path = a->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// The words where a command is expected, which CLI11 alone answers with "A subcommand is
// required" whatever they are: `help [COMMAND...]` (also `COMMAND help`) shows the help, and
// a word that is no command is named, with the commands it is near. Gives the exit code when
// it dealt with the command line; nothing when CLI11 should parse it.
std::optional<int> commandWords(CLI::App& top, int argc, char** argv) {
  // The deepest command matched so far; each known command word moves it down one level.
  CLI::App* at = &top;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Words after "--" are not scanned.
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      if (word.starts_with("--")) {
        // A long option that takes a value and carries no "=" consumes the next word, so a value
        // such as a port name is not mistaken for a command.
        if (word.find('=') == std::string::npos && takesValue(findOption(at, word))) ++i;
        continue;
      }
      // Grouped short options (-qp PORT); a value may follow its letter at once (-pPORT).
      for (std::size_t k = 1; k < word.size(); ++k) {
        if (!takesValue(findOption(at, std::string("-") + word[k]))) continue;
        if (k + 1 == word.size()) ++i;
        break;
      }
      continue;
    }
    const auto commands = commandsOf(at);
    // A command with no subcommands takes the remaining words as its own arguments, which CLI11
    // checks.
    if (commands.empty()) break;  // a command's own arguments from here
    const auto sub = std::find_if(commands.begin(), commands.end(), [&](CLI::App* c) { return c->check_name(word); });
    if (sub != commands.end()) {
      at = *sub;
      continue;
    }
    // Only the first "help" is taken as a request; a second "help" falls through and is reported
    // as an unknown command.
    if (word == "help" && !help) {
      help = true;
      continue;
    }
    std::vector<std::string> names;
    for (CLI::App* c : commands) names.push_back(c->get_name());
    names.push_back("help");
    auto near = job::nearMisses(word, names);
    for (auto& n : near) n = "'" + n + "'";
    // `quillet-cli version` for --version, `quillet-cli quiet` for -q.
    if (near.empty() && findOption(at, "--" + word) != nullptr) near.push_back("'--" + word + "'");
    std::string text = "unknown command '" + word + "'";
    // The message names the command the word came under, e.g. "unknown command 'wrtie' for
    // 'chip'".
    if (at != &top) text += " for '" + at->get_name() + "'";
    if (!near.empty()) text += "; did you mean " + job::alternatives(near, "") + "?";
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", text.c_str());
    return kUsage;
  }
  // Reached without "help" when the scan ran out of words, met "--", or reached a command with no
  // subcommands.
  if (!help) {
    // No command where one is needed: name the ones there are (--help and --version are
    // CLI11's to answer).
    const auto commands = commandsOf(at);
    // Every word is checked, including option values, for a request that CLI11 answers itself.
    const bool asked = std::any_of(argv + 1, argv + argc, [](const char* a) {
      const std::string w = a;
      return w == "-h" || w == "--help" || w == "--version";
    });
    // A command with no subcommands is left to CLI11, which checks its required options and
    // arguments; so is a run asking for help or the version.
    if (commands.empty() || asked) return std::nullopt;
    std::string names;
    for (CLI::App* c : commands) names += (names.empty() ? "" : ", ") + c->get_name();
    // For `quillet-cli chip` alone, this prints "quillet-cli chip needs a command: read, write,
    // ...", listing the subcommands in the order they were added.
    const std::string path = at == &top ? top.get_name() : pathTo(at) + " " + at->get_name();
    std::fprintf(stderr, "%s needs a command: %s.\nRun with --help for more information.\n", path.c_str(), names.c_str());
    return kUsage;
  }
  // The help of the deepest command reached, with its path for the usage line: `quillet-cli help
  // chip` shows chip's help.
  const std::string text = at == &top ? top.help() : at->help(pathTo(at));
  std::fputs(text.c_str(), stdout);
  // A failed flush of stdout, such as a closed pipe, turns the shown help into a failure exit.
  return std::fflush(stdout) == 0 ? kOk : kFailure;
}

// The command line: every command and option, what parsing fills in, and the exit code the
// command's callback leaves. The callbacks point into it, so it lives until the command ran.
class CommandLine {
 public:
  CommandLine() {
    // CLI11 answers --version by throwing CallForVersion, which run turns into its exit.
    app_.set_version_flag("--version", "quillet-cli " QUILLET_VERSION);
    // Exactly one command is required at the top, so a successful parse always runs some command's
    // callback.
    app_.require_subcommand(1);
    // With fallthrough, options a subcommand does not know are passed to its parents, which is how
    // -p, -b and -q may follow the command.
    app_.fallthrough();
    addCommonOptions();
    addListCommands();
    addChipCommands();
    addEmuCommands();
    addSniffAndTraceCommands();
    addImageCommands();
    addJobCommands();
    // Set last: a command made after it would take it over.
    app_.footer(kFooter);
  }
  // The callbacks capture this and the options bind to the members by address, so a copy would
  // point into the original object.
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the words and runs the command they name; the exit code.
  int run(int argc, char** argv) {
    // Missing, unknown or "help" command words are answered here; CLI11 parses only when
    // commandWords returned nothing.
    if (const auto handled = commandWords(app_, argc, argv)) return *handled;
    try {
      // Parsing also runs the chosen command's callback, which leaves its exit code in rc_.
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      // Help and version requests print through exit, and the code CLI11 gives for them is
      // returned.
      return app_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
      return app_.exit(e);
    } catch (const CLI::CallForVersion& e) {
      return app_.exit(e);
    } catch (const CLI::ParseError& e) {
      // Any other parse error, including a ValidationError thrown from an option's callback such
      // as --for, prints CLI11's message but exits with kUsage, whatever code CLI11 would give.
      app_.exit(e);
      return kUsage;
    } catch (const std::exception& e) {
      // An exception escaping a command's callback is reported with the program's name and ends in
      // kFailure.
      std::fprintf(stderr, "quillet-cli: %s\n", e.what());
      return kFailure;
    }
    return rc_;
  }

 private:
  // -p, -b, -q and --record, which may stand before or after the command.
  void addCommonOptions() {
    // Each occurrence takes one value (allow_extra_args is off, so a following word is not
    // swallowed), and the values collect in production_.ports; each also overwrites common_.port,
    // which ends up holding the last one given.
    app_.add_option("-p,--port", production_.ports,
                    "serial port: a path, or a name as `ports` shows it; more than once, or `all` (every USB "
                    "serial port and simulator), for chip write/read/verify/erase/blank-check and emu "
                    "upload/download/compare on all at once")
        ->take_all()->allow_extra_args(false)->each([this](const std::string& p) { common_.port = p; });
    // Only these two rates pass the check; capture_default_str shows the default rate in the help.
    app_.add_option("-b,--baud", common_.baud, "line rate")->check(CLI::IsMember({"4000000", "921600"}))
        ->capture_default_str();
    app_.add_flag("-q,--quiet", common_.quiet, "show nothing but errors");
    app_.add_option("--record", common_.record, "record the session with the device into FILE (tessaly-sim --replay plays it)")
        ->option_text("FILE");
  }

  // ports, models, info.
  void addListCommands() {
    auto* ports = app_.add_subcommand("ports", "list the serial ports, simulators included");
    ports->add_flag("--json", common_.json, "one JSON document");
    ports->add_flag("--names", portNames_, "only the ports' names, one a line (for scripts and shell completion)");
    // Every callback only stores its command's exit code in rc_; run returns it after parsing.
    ports->callback([this] { rc_ = cmdPorts(common_, portNames_); });

    auto* models = app_.add_subcommand("models", "list the chip models: family, model, size");
    models->add_flag("--json", common_.json, "one JSON document");
    models->callback([this] { rc_ = cmdModels(common_); });

    auto* info = app_.add_subcommand("info", "connect and show the device's version, serial number and signature");
    info->add_flag("--json", common_.json, "one JSON document");
    // info receives every -p, so with several ports it shows each port's device.
    info->callback([this] { rc_ = cmdInfo(common_, production_.ports); });
    info->footer(kDeviceFooter);
  }

  // Every name formatFromName knows, for --format and image convert's --to.
  static CLI::Validator formatName() {
    // An empty string accepts the name and any other string rejects it with that message. The
    // empty description keeps the validator from adding text to the option's help.
    return CLI::Validator(
        [](std::string& name) {
          return quillet::image::formatFromName(name) ? std::string()
                                                      : "unknown format '" + name + "': auto, bin, ihex or srec";
        },
        "");
  }

  // The image file's format and byte order, on every command that moves an image.
  void addFileOptions(CLI::App* cmd) {
    // The check below runs before this callback, so formatFromName only ever sees names it accepts
    // here, and the dereference is of a found format.
    cmd->add_option_function<std::string>(
           "--format", [this](const std::string& name) { common_.file.format = *quillet::image::formatFromName(name); },
           "auto, bin, ihex or srec (also hex, s19, s28, s37, mot); auto (the default) goes by the file's "
           "extension: .hex/.ihex/.ihx Intel HEX, .s19/.s28/.s37/.srec/.mot S-record, anything else BIN")
        ->type_name("FORMAT")
        ->check(formatName());
    // Both options fill common_.file, which every file-moving command shares, since only one
    // command runs per invocation.
    cmd->add_flag("--swap16", common_.file.swap16, "swap the two bytes of each 16-bit word between the file and the device");
  }

  // The chip and emulator transfers: one job, on one port or on several at once.
  std::function<void()> transfer(job::Transfer op) {
    return [this, op] {
      // The callback works on a copy of chip_, so putting emu upload's or download's file in its
      // place leaves chip_ unchanged.
      ChipArgs args = chip_;
      if (op == job::Transfer::EmuUpload || op == job::Transfer::EmuDownload) args.file = emuFile_;
      // runsOnSeveral decides from the -p values whether the job goes to cmdMulti on every port or
      // to cmdTransfer on one.
      rc_ = runsOnSeveral(production_) ? cmdMulti(common_, production_, op, args) : cmdTransfer(common_, op, args);
    };
  }

  // chip read, write, verify, erase, blank-check.
  void addChipCommands() {
    auto* chip = app_.add_subcommand("chip", "program a real chip (Connect Programmer)");
    chip->require_subcommand(1);
    auto* chipRead = chip->add_subcommand("read", "read the whole chip into an image file");
    chipRead->add_option("-m,--model", chip_.model, "chip model, e.g. 24c1024")->required();
    chipRead->add_option("-o,--output", chip_.file, std::string(kImageFile) + " to write, - for the standard output")->required();
    addFileOptions(chipRead);
    chipRead->add_flag("--json", common_.json, "the image's size and checksums as one JSON document");
    addProductionOptions(chipRead, production_, false);
    chipRead->callback(transfer(job::Transfer::ChipRead));
    chipRead->footer(kDeviceFooter);
    auto* chipWrite = chip->add_subcommand("write", "write an image file into the chip, then read it back and compare");
    chipWrite->add_option("-m,--model", chip_.model, "chip model, e.g. 24c1024")->required();
    chipWrite->add_option("file", chip_.file, kImageFile)->required();
    // There is no stored flag: verify stays at ChipArgs' default unless --no-verify sets it false.
    chipWrite->add_flag_callback("--no-verify", [this] { chip_.verify = false; }, "skip reading back");
    chipWrite->add_flag("--truncate", common_.file.truncate, "write the first bytes of a file longer than the chip");
    chipWrite->add_flag("--only-changed", chip_.onlyChanged,
                        "read the chip first and write only the 128-byte blocks that differ");
    addFileOptions(chipWrite);
    chipWrite->add_flag("--json", common_.json, "checksums and every difference as one JSON document");
    // capture_default_str shows ChipArgs' default count in the help.
    chipWrite->add_option("--max-diffs", chip_.maxDiffs, "differences to list")->capture_default_str();
    addProductionOptions(chipWrite, production_, true);
    chipWrite->callback(transfer(job::Transfer::ChipWrite));
    chipWrite->footer(kWriteFooter);
    auto* chipVerify = chip->add_subcommand("verify", "read the chip and compare it with an image file");
    chipVerify->add_option("-m,--model", chip_.model, "chip model, e.g. 24c1024")->required();
    chipVerify->add_option("file", chip_.file, kImageFile)->required();
    chipVerify->add_flag("--truncate", common_.file.truncate, "compare only the first bytes of a file longer than the chip");
    addFileOptions(chipVerify);
    chipVerify->add_flag("--json", common_.json, "checksums and every difference as one JSON document");
    chipVerify->add_option("--max-diffs", chip_.maxDiffs, "differences to list")->capture_default_str();
    addSkipOptions(chipVerify, chip_);
    addProductionOptions(chipVerify, production_, false);
    chipVerify->callback(transfer(job::Transfer::ChipVerify));
    chipVerify->footer(kDeviceFooter);
    chip->footer(kDeviceFooter);
    // Erase and blank check.
    for (const bool erase : {true, false}) {
      auto* cmd = erase ? chip->add_subcommand("erase", "write 0xFF to every byte, then read back and check")
                        : chip->add_subcommand("blank-check", "read the chip and check that every byte is 0xFF");
      cmd->add_option("-m,--model", chip_.model, "chip model, e.g. 24c1024")->required();
      cmd->add_flag("--json", common_.json, "the result and checksums as one JSON document");
      cmd->footer(kDeviceFooter);
      addProductionOptions(cmd, production_, false);
      cmd->callback(transfer(erase ? job::Transfer::ChipErase : job::Transfer::ChipBlankCheck));
    }
  }

  // --for: seconds, or a time with its unit, so the run's deadline is a time the clock can hold.
  void addForOption(CLI::App* cmd) {
    cmd->add_option_function<std::string>(
           "--for",
           [this](const std::string& text) {
             // A text parseRunSeconds rejects throws a ValidationError, which run reports as a
             // usage error with exit kUsage.
             const auto seconds = parseRunSeconds(text);
             if (!seconds) throw CLI::ValidationError(std::string(kRunTimeForms) + ", not '" + text + "'");
             run_.forSeconds = *seconds;
           },
           "stop after TIME: seconds, or 500ms, 1s, 2m, 1h (at most a year)")
        ->type_name("TIME");
  }

  // The trace read as the target's instructions (the trace command does the same with a file).
  void addTraceOptions(CLI::App* cmd, bool& decode, std::optional<quillet::trace::Format>& format, bool& stats,
                       const char* jsonHelp) {
    cmd->add_flag("--decode", decode, "each trace word decoded: instruction, address, bytes, checks, raw word kept");
    // The lambda holds the address of the format it was given, so the same code fills run_ for emu
    // run and trace_ for trace; the IsMember check runs before it.
    cmd->add_option_function<std::string>(
           "--trace-format", [f = &format](const std::string& name) { *f = quillet::trace::formatOf(name); },
           "write the trace as raw (TT:AAAA), text (as --decode), csv, jsonl or vcd")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"raw", "text", "csv", "jsonl", "vcd"}, CLI::ignore_case));
    cmd->add_flag("--stats", stats,
                  "a summary at the end: counts per instruction, addresses touched, read coverage, the hottest "
                  "addresses, each check");
    // Every --json binds the one common_.json, which is sound because a single command runs per
    // invocation.
    cmd->add_flag("--json", common_.json, jsonHelp);
  }

  // emu upload, download, compare, run.
  void addEmuCommands() {
    auto* emu = app_.add_subcommand("emu", "the Microwire emulator (Connect SPY)");
    emu->require_subcommand(1);
    auto* upload = emu->add_subcommand("upload", "send an image file into the emulator");
    upload->add_option("file", emuFile_, kImageFile)->required();
    // Upload's --truncate and --only-changed fill the same fields as chip write's, which transfer
    // copies for the emulator job.
    upload->add_flag("--truncate", common_.file.truncate, "upload the first bytes of a file longer than the memory");
    upload->add_flag("--only-changed", chip_.onlyChanged,
                     "read the memory first and send only the 128-byte blocks that differ");
    addFileOptions(upload);
    addProductionOptions(upload, production_, false);
    upload->callback(transfer(job::Transfer::EmuUpload));
    upload->footer(kDeviceFooter);
    auto* download = emu->add_subcommand("download", "save the emulator's image into an image file");
    download->add_option("-o,--output", emuFile_, std::string(kImageFile) + " to write, - for the standard output")->required();
    addFileOptions(download);
    addProductionOptions(download, production_, false);
    download->callback(transfer(job::Transfer::EmuDownload));
    download->footer(kDeviceFooter);
    auto* emuCompare = emu->add_subcommand("compare", "read the emulator's image and compare it with a file");
    // Compare's file goes to chip_.file, because transfer swaps in emuFile_ only for upload and
    // download.
    emuCompare->add_option("file", chip_.file, kImageFile)->required();
    emuCompare->add_option("--max-diffs", chip_.maxDiffs, "differences to list")->capture_default_str();
    emuCompare->add_flag("--json", common_.json, "checksums and every difference as one JSON document");
    emuCompare->add_flag("--truncate", common_.file.truncate, "compare only the first bytes of a file longer than the memory");
    addFileOptions(emuCompare);
    addProductionOptions(emuCompare, production_, false);
    emuCompare->callback(transfer(job::Transfer::EmuCompare));
    emuCompare->footer(kDeviceFooter);
    auto* emuRun = emu->add_subcommand("run", "run the emulation until Ctrl+C or --for");
    // emu run and sniff share run_; only the command given fills and reads it.
    emuRun->add_option("-m,--model", run_.model, "Microwire model, e.g. \"93c66 16bit\"")->required();
    emuRun->add_flag("--trace", run_.trace, "print a trace line (TT:AAAA) for each access of the target");
    addTraceOptions(emuRun, run_.decode, run_.traceFormat, run_.stats,
                    "the run as one JSON document: its trace words, with --stats the summary");
    addForOption(emuRun);
    emuRun->add_option("-o,--output", run_.output, "trace lines into this file instead of stdout");
    emuRun->callback([this] { rc_ = cmdEmuRun(common_, run_); });
    emuRun->footer(kRunFooter);
    emu->footer(kDeviceFooter);
  }

  // sniff, and trace: a saved trace, no device.
  void addSniffAndTraceCommands() {
    auto* sniff = app_.add_subcommand("sniff", "capture the I2C bus as text until Ctrl+C or --for (Connect SPY)");
    sniff->add_option("-m,--model", run_.model, "I2C model, e.g. 24c256")->required();
    addForOption(sniff);
    sniff->add_option("-o,--output", run_.output, "the capture into this file instead of stdout");
    sniff->callback([this] { rc_ = cmdSniff(common_, run_); });
    sniff->footer(kRunFooter);

    auto* traceCmd = app_.add_subcommand("trace", "decode, summarise or convert a saved trace (no device)");
    // trace_ is filled only by this command, so emu run's settings in run_ never mix with it.
    traceCmd->add_option("file", trace_.file, "trace lines (TT:AAAA) as emu run --trace -o or the window's Save Log "
                                              "wrote them")->required();
    traceCmd->add_option("-m,--model", trace_.model, "the Microwire model of the run, e.g. \"93c66 16bit\"")->required();
    addTraceOptions(traceCmd, trace_.decode, trace_.traceFormat, trace_.stats,
                    "the summary and the lines skipped as one JSON document");
    traceCmd->add_option("-o,--output", trace_.output, "the decoded or converted trace into this file, - for stdout");
    traceCmd->callback([this] { rc_ = cmdTrace(common_, trace_); });
  }

  // Image files, no device: image info, dump, convert, diff.
  void addImageCommands() {
    auto* img = app_.add_subcommand("image", "look at, convert and compare image files (no device)");
    img->require_subcommand(1);
    auto* imgInfo = img->add_subcommand("info", "size, format, checksums, where the data and the 0xFF bytes are");
    // imageFile_ is also image diff's first file; only one of the two commands runs.
    imgInfo->add_option("file", imageFile_, kImageFile)->required();
    imgInfo->add_flag("--json", common_.json, "one JSON document");
    addFileOptions(imgInfo);
    imgInfo->callback([this] { rc_ = cmdImageInfo(common_, imageFile_); });
    auto* imgDump = img->add_subcommand("dump", "a hex dump on stdout: offset, 16 bytes, their characters");
    imgDump->add_option("file", dump_.file, kImageFile)->required();
    imgDump->add_flag("--words", dump_.words, "16-bit words, first byte high");
    imgDump->add_flag("-v,--all", dump_.all, "every line (without it a run of equal lines shows as *)");
    addFileOptions(imgDump);
    imgDump->callback([this] { rc_ = cmdImageDump(common_, dump_); });
    auto* imgConvert = img->add_subcommand("convert", "write an image in another format (BIN, Intel HEX, S-record)");
    imgConvert->add_option("in", convert_.in, std::string(kImageFile) + " to read")->required();
    imgConvert->add_option("out", convert_.out, std::string(kImageFile) + " to write, - for the standard output")->required();
    // As with --format, the check runs before the callback, so the dereference is of a found
    // format.
    imgConvert->add_option_function<std::string>(
                  "--to", [this](const std::string& name) { convert_.to = *quillet::image::formatFromName(name); },
                  "OUT's format: auto, bin, ihex or srec (default auto: by OUT's extension)")
        ->type_name("FORMAT")
        ->check(formatName());
    addFileOptions(imgConvert);
    imgConvert->callback([this] { rc_ = cmdImageConvert(common_, convert_); });
    auto* imgDiff = img->add_subcommand("diff", "every differing address with both bytes; exit code 5 when they differ");
    // Both files read with the same --format and --swap16 settings from common_.file.
    imgDiff->add_option("a", imageFile_, kImageFile)->required();
    imgDiff->add_option("b", imageOther_, kImageFile)->required();
    imgDiff->add_flag("--json", common_.json, "one JSON document with every difference");
    addFileOptions(imgDiff);
    imgDiff->callback([this] { rc_ = cmdImageDiff(common_, imageFile_, imageOther_); });
  }

  // A production station: job run, and job stats on its log.
  void addJobCommands() {
    auto* job = app_.add_subcommand("job", "a production station's runs");
    job->require_subcommand(1);
    auto* jobRun = job->add_subcommand("run", "write a job file's image, checked against its SHA-256, on every port of the job");
    jobRun->add_option("job", jobFile_, "the job file (TOML; see PRODUCTION STATION in the manual)")->required();
    // Without --repeat the job writes once; with it, cmdJobRun loops until Ctrl+C while waiting.
    jobRun->add_flag("--repeat", jobRepeat_, "round after round: wait for Enter or a swapped socket board between them");
    jobRun->callback([this] { rc_ = cmdJobRun(common_, jobFile_, jobRepeat_); });
    auto* jobStats = job->add_subcommand("stats", "summarise a production log: chips per port and per hour, yield, failures");
    jobStats->add_option("log", jobLog_, "the production log (--log FILE of a run)")->required();
    jobStats->add_flag("--json", common_.json, "one JSON document");
    jobStats->callback([this] { rc_ = cmdJobStats(common_, jobLog_); });
  }

  // The options bind to the members below by address and the callbacks capture this, so
  // CommandLine must stay where it was built until run returns.
  CLI::App app_{"quillet-cli: read and write 93Cxx/24Cxx chips, emulate a Microwire EEPROM and sniff an I2C bus "
                "with the Tessaly.",
                "quillet-cli"};
  Common common_;
  ProductionArgs production_;
  bool portNames_ = false;
  ChipArgs chip_;
  std::string emuFile_;  // emu upload's and download's file
  RunArgs run_;
  TraceArgs trace_;
  std::string imageFile_, imageOther_;
  DumpArgs dump_;
  ConvertArgs convert_;
  std::string jobFile_, jobLog_;
  bool jobRepeat_ = false;
  // Left at kOk only until a command's callback stores its result.
  int rc_ = kOk;
};

}  // namespace

int main(int argc, char** argv) {
  // The signal watch is installed before any command is set up or run, so a Ctrl+C during any
  // command reaches the shared signal state.
  installSignalWatch();
  CommandLine commandLine;
  return commandLine.run(argc, argv);
}
