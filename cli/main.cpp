// quillet-cli: the Tessaly's operations from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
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
#include "cli/transfer_job.h"
#include "image/image_file.h"
#include "job/models.h"
#include "quillet/version.h"

using namespace quillet::cli;
namespace job = quillet::job;

namespace {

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
constexpr const char* kRunFooter =
    "Ctrl+C (or SIGTERM) stops the run through the device's stop handshake; a second one ends at once.\n"
    "-p PORT, -b BAUD and -q may stand before or after the command; `quillet-cli --help` tells them\n"
    "and the exit codes.\n";
constexpr const char* kWriteFooter =
    "Ctrl+C ends at once and leaves the chip partly written.\n"
    "-p PORT, -b BAUD and -q may stand before or after the command; `quillet-cli --help` tells them\n"
    "and the exit codes.\n";

constexpr const char* kImageFile = "image file (BIN, Intel HEX or S-record)";

const CLI::Option* findOption(CLI::App* app, const std::string& name) {
  for (; app != nullptr; app = app->get_parent())
    if (const CLI::Option* o = app->get_option_no_throw(name)) return o;
  return nullptr;
}

bool takesValue(const CLI::Option* o) { return o != nullptr && o->get_items_expected_min() > 0; }

std::vector<CLI::App*> commandsOf(CLI::App* app) {
  return app->get_subcommands([](CLI::App*) { return true; });
}

// "quillet-cli chip": the words that lead to app, for its help's usage line.
std::string pathTo(CLI::App* app) {
  std::string path;
  for (CLI::App* a = app->get_parent(); a != nullptr; a = a->get_parent())
    path = a->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// The words where a command is expected, which CLI11 alone answers with "A subcommand is
// required" whatever they are: `help [COMMAND...]` (also `COMMAND help`) shows the help, and
// a word that is no command is named, with the commands it is near. Gives the exit code when
// it dealt with the command line; nothing when CLI11 should parse it.
std::optional<int> commandWords(CLI::App& top, int argc, char** argv) {
  CLI::App* at = &top;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      if (word.starts_with("--")) {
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
    if (commands.empty()) break;  // a command's own arguments from here
    const auto sub = std::find_if(commands.begin(), commands.end(), [&](CLI::App* c) { return c->check_name(word); });
    if (sub != commands.end()) {
      at = *sub;
      continue;
    }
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
    if (at != &top) text += " for '" + at->get_name() + "'";
    if (!near.empty()) text += "; did you mean " + job::alternatives(near, "") + "?";
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", text.c_str());
    return kUsage;
  }
  if (!help) {
    // No command where one is needed: name the ones there are (--help and --version are
    // CLI11's to answer).
    const auto commands = commandsOf(at);
    const bool asked = std::any_of(argv + 1, argv + argc, [](const char* a) {
      const std::string w = a;
      return w == "-h" || w == "--help" || w == "--version";
    });
    if (commands.empty() || asked) return std::nullopt;
    std::string names;
    for (CLI::App* c : commands) names += (names.empty() ? "" : ", ") + c->get_name();
    const std::string path = at == &top ? top.get_name() : pathTo(at) + " " + at->get_name();
    std::fprintf(stderr, "%s needs a command: %s.\nRun with --help for more information.\n", path.c_str(), names.c_str());
    return kUsage;
  }
  const std::string text = at == &top ? top.help() : at->help(pathTo(at));
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? kOk : kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  installSignalWatch();

  CLI::App app{"quillet-cli: read and write 93Cxx/24Cxx chips, emulate a Microwire EEPROM and sniff an I2C bus "
               "with the Tessaly.",
               "quillet-cli"};
  app.set_version_flag("--version", "quillet-cli " QUILLET_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  Common common;
  ProductionArgs production;
  app.add_option("-p,--port", production.ports,
                 "serial port: a path, or a name as `ports` shows it; more than once, or `all` (every USB "
                 "serial port and simulator), for chip write/read/verify/erase/blank-check and emu "
                 "upload/download/compare on all at once")
      ->take_all()->allow_extra_args(false)->each([&](const std::string& p) { common.port = p; });
  app.add_option("-b,--baud", common.baud, "line rate")->check(CLI::IsMember({"4000000", "921600"}))
      ->capture_default_str();
  app.add_flag("-q,--quiet", common.quiet, "show nothing but errors");
  app.add_option("--record", common.record, "record the session with the device into FILE (tessaly-sim --replay plays it)")
      ->option_text("FILE");

  int rc = kOk;
  auto* ports = app.add_subcommand("ports", "list the serial ports, simulators included");
  bool portNames = false;
  ports->add_flag("--json", common.json, "one JSON document");
  ports->add_flag("--names", portNames, "only the ports' names, one a line (for scripts and shell completion)");
  ports->callback([&] { rc = cmdPorts(common, portNames); });

  auto* models = app.add_subcommand("models", "list the chip models: family, model, size");
  models->add_flag("--json", common.json, "one JSON document");
  models->callback([&] { rc = cmdModels(common); });

  auto* info = app.add_subcommand("info", "connect and show the device's version, serial number and signature");
  info->add_flag("--json", common.json, "one JSON document");
  info->callback([&] { rc = cmdInfo(common, production.ports); });
  info->footer(kDeviceFooter);

  // Every name formatFromName knows, for --format and image convert's --to.
  const CLI::Validator formatName(
      [](std::string& name) {
        return quillet::image::formatFromName(name) ? std::string()
                                                    : "unknown format '" + name + "': auto, bin, ihex or srec";
      },
      "");
  // The image file's format and byte order, on every command that moves an image.
  const auto fileOptions = [&](CLI::App* cmd) {
    cmd->add_option_function<std::string>(
           "--format", [&](const std::string& name) { common.file.format = *quillet::image::formatFromName(name); },
           "auto, bin, ihex or srec (also hex, s19, s28, s37, mot); auto (the default) goes by the file's "
           "extension: .hex/.ihex/.ihx Intel HEX, .s19/.s28/.s37/.srec/.mot S-record, anything else BIN")
        ->type_name("FORMAT")
        ->check(formatName);
    cmd->add_flag("--swap16", common.file.swap16, "swap the two bytes of each 16-bit word between the file and the device");
  };

  ChipArgs chipArgs;
  std::string emuFile;
  // The chip and emulator transfers: one job, on one port or on several at once.
  const auto transfer = [&](job::Transfer op) {
    return [&, op] {
      ChipArgs args = chipArgs;
      if (op == job::Transfer::EmuUpload || op == job::Transfer::EmuDownload) args.file = emuFile;
      rc = runsOnSeveral(production) ? cmdMulti(common, production, op, args) : cmdTransfer(common, op, args);
    };
  };
  auto* chip = app.add_subcommand("chip", "program a real chip (Connect Programmer)");
  chip->require_subcommand(1);
  auto* chipRead = chip->add_subcommand("read", "read the whole chip into an image file");
  chipRead->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipRead->add_option("-o,--output", chipArgs.file, std::string(kImageFile) + " to write, - for the standard output")->required();
  fileOptions(chipRead);
  chipRead->add_flag("--json", common.json, "the image's size and checksums as one JSON document");
  addProductionOptions(chipRead, production, false);
  chipRead->callback(transfer(job::Transfer::ChipRead));
  chipRead->footer(kDeviceFooter);
  auto* chipWrite = chip->add_subcommand("write", "write an image file into the chip, then read it back and compare");
  chipWrite->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipWrite->add_option("file", chipArgs.file, kImageFile)->required();
  chipWrite->add_flag_callback("--no-verify", [&] { chipArgs.verify = false; }, "skip reading back");
  chipWrite->add_flag("--truncate", common.file.truncate, "write the first bytes of a file longer than the chip");
  chipWrite->add_flag("--only-changed", chipArgs.onlyChanged,
                      "read the chip first and write only the 128-byte blocks that differ");
  fileOptions(chipWrite);
  chipWrite->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  chipWrite->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  addProductionOptions(chipWrite, production, true);
  chipWrite->callback(transfer(job::Transfer::ChipWrite));
  chipWrite->footer(kWriteFooter);
  auto* chipVerify = chip->add_subcommand("verify", "read the chip and compare it with an image file");
  chipVerify->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipVerify->add_option("file", chipArgs.file, kImageFile)->required();
  chipVerify->add_flag("--truncate", common.file.truncate, "compare only the first bytes of a file longer than the chip");
  fileOptions(chipVerify);
  chipVerify->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  chipVerify->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  addSkipOptions(chipVerify, chipArgs);
  addProductionOptions(chipVerify, production, false);
  chipVerify->callback(transfer(job::Transfer::ChipVerify));
  chipVerify->footer(kDeviceFooter);
  chip->footer(kDeviceFooter);
  // Erase and blank check.
  for (const bool erase : {true, false}) {
    auto* cmd = erase ? chip->add_subcommand("erase", "write 0xFF to every byte, then read back and check")
                      : chip->add_subcommand("blank-check", "read the chip and check that every byte is 0xFF");
    cmd->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
    cmd->add_flag("--json", common.json, "the result and checksums as one JSON document");
    cmd->footer(kDeviceFooter);
    addProductionOptions(cmd, production, false);
    cmd->callback(transfer(erase ? job::Transfer::ChipErase : job::Transfer::ChipBlankCheck));
  }

  RunArgs runArgs;
  // --for: seconds, or a time with its unit, so the run's deadline is a time the clock can hold.
  const auto forOption = [&](CLI::App* cmd) {
    cmd->add_option_function<std::string>(
           "--for",
           [&](const std::string& text) {
             const auto seconds = parseRunSeconds(text);
             if (!seconds) throw CLI::ValidationError(std::string(kRunTimeForms) + ", not '" + text + "'");
             runArgs.forSeconds = *seconds;
           },
           "stop after TIME: seconds, or 500ms, 1s, 2m, 1h (at most a year)")
        ->type_name("TIME");
  };
  auto* emu = app.add_subcommand("emu", "the Microwire emulator (Connect SPY)");
  emu->require_subcommand(1);
  auto* upload = emu->add_subcommand("upload", "send an image file into the emulator");
  upload->add_option("file", emuFile, kImageFile)->required();
  upload->add_flag("--truncate", common.file.truncate, "upload the first bytes of a file longer than the memory");
  upload->add_flag("--only-changed", chipArgs.onlyChanged,
                   "read the memory first and send only the 128-byte blocks that differ");
  fileOptions(upload);
  addProductionOptions(upload, production, false);
  upload->callback(transfer(job::Transfer::EmuUpload));
  upload->footer(kDeviceFooter);
  auto* download = emu->add_subcommand("download", "save the emulator's image into an image file");
  download->add_option("-o,--output", emuFile, std::string(kImageFile) + " to write, - for the standard output")->required();
  fileOptions(download);
  addProductionOptions(download, production, false);
  download->callback(transfer(job::Transfer::EmuDownload));
  download->footer(kDeviceFooter);
  auto* emuCompare = emu->add_subcommand("compare", "read the emulator's image and compare it with a file");
  emuCompare->add_option("file", chipArgs.file, kImageFile)->required();
  emuCompare->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  emuCompare->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  emuCompare->add_flag("--truncate", common.file.truncate, "compare only the first bytes of a file longer than the memory");
  fileOptions(emuCompare);
  addProductionOptions(emuCompare, production, false);
  emuCompare->callback(transfer(job::Transfer::EmuCompare));
  emuCompare->footer(kDeviceFooter);
  auto* emuRun = emu->add_subcommand("run", "run the emulation until Ctrl+C or --for");
  emuRun->add_option("-m,--model", runArgs.model, "Microwire model, e.g. \"93c66 16bit\"")->required();
  emuRun->add_flag("--trace", runArgs.trace, "print a trace line (TT:AAAA) for each access of the target");
  // The trace read as the target's instructions (the trace command does the same with a file).
  const auto traceOptions = [&](CLI::App* cmd, bool& decode, std::optional<quillet::trace::Format>& format,
                                bool& stats, const char* jsonHelp) {
    cmd->add_flag("--decode", decode, "each trace word decoded: instruction, address, bytes, checks, raw word kept");
    cmd->add_option_function<std::string>(
           "--trace-format", [&format](const std::string& name) { format = quillet::trace::formatOf(name); },
           "write the trace as raw (TT:AAAA), text (as --decode), csv, jsonl or vcd")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"raw", "text", "csv", "jsonl", "vcd"}, CLI::ignore_case));
    cmd->add_flag("--stats", stats,
                  "a summary at the end: counts per instruction, addresses touched, read coverage, the hottest "
                  "addresses, each check");
    cmd->add_flag("--json", common.json, jsonHelp);
  };
  traceOptions(emuRun, runArgs.decode, runArgs.traceFormat, runArgs.stats,
               "the run as one JSON document: its trace words, with --stats the summary");
  forOption(emuRun);
  emuRun->add_option("-o,--output", runArgs.output, "trace lines into this file instead of stdout");
  emuRun->callback([&] { rc = cmdEmuRun(common, runArgs); });
  emuRun->footer(kRunFooter);
  emu->footer(kDeviceFooter);

  auto* sniff = app.add_subcommand("sniff", "capture the I2C bus as text until Ctrl+C or --for (Connect SPY)");
  sniff->add_option("-m,--model", runArgs.model, "I2C model, e.g. 24c256")->required();
  forOption(sniff);
  sniff->add_option("-o,--output", runArgs.output, "the capture into this file instead of stdout");
  sniff->callback([&] { rc = cmdSniff(common, runArgs); });
  sniff->footer(kRunFooter);

  // A saved trace, no device.
  TraceArgs traceArgs;
  auto* traceCmd = app.add_subcommand("trace", "decode, summarise or convert a saved trace (no device)");
  traceCmd->add_option("file", traceArgs.file, "trace lines (TT:AAAA) as emu run --trace -o or the window's Save Log "
                                               "wrote them")->required();
  traceCmd->add_option("-m,--model", traceArgs.model, "the Microwire model of the run, e.g. \"93c66 16bit\"")->required();
  traceOptions(traceCmd, traceArgs.decode, traceArgs.traceFormat, traceArgs.stats,
               "the summary and the lines skipped as one JSON document");
  traceCmd->add_option("-o,--output", traceArgs.output, "the decoded or converted trace into this file, - for stdout");
  traceCmd->callback([&] { rc = cmdTrace(common, traceArgs); });

  // Image files, no device.
  auto* img = app.add_subcommand("image", "look at, convert and compare image files (no device)");
  img->require_subcommand(1);
  std::string imageFile, imageOther;
  auto* imgInfo = img->add_subcommand("info", "size, format, checksums, where the data and the 0xFF bytes are");
  imgInfo->add_option("file", imageFile, kImageFile)->required();
  imgInfo->add_flag("--json", common.json, "one JSON document");
  fileOptions(imgInfo);
  imgInfo->callback([&] { rc = cmdImageInfo(common, imageFile); });
  DumpArgs dumpArgs;
  auto* imgDump = img->add_subcommand("dump", "a hex dump on stdout: offset, 16 bytes, their characters");
  imgDump->add_option("file", dumpArgs.file, kImageFile)->required();
  imgDump->add_flag("--words", dumpArgs.words, "16-bit words, first byte high");
  imgDump->add_flag("-v,--all", dumpArgs.all, "every line (without it a run of equal lines shows as *)");
  fileOptions(imgDump);
  imgDump->callback([&] { rc = cmdImageDump(common, dumpArgs); });
  ConvertArgs convertArgs;
  auto* imgConvert = img->add_subcommand("convert", "write an image in another format (BIN, Intel HEX, S-record)");
  imgConvert->add_option("in", convertArgs.in, std::string(kImageFile) + " to read")->required();
  imgConvert->add_option("out", convertArgs.out, std::string(kImageFile) + " to write, - for the standard output")->required();
  imgConvert->add_option_function<std::string>(
                "--to", [&](const std::string& name) { convertArgs.to = *quillet::image::formatFromName(name); },
                "OUT's format: auto, bin, ihex or srec (default auto: by OUT's extension)")
      ->type_name("FORMAT")
      ->check(formatName);
  fileOptions(imgConvert);
  imgConvert->callback([&] { rc = cmdImageConvert(common, convertArgs); });
  auto* imgDiff = img->add_subcommand("diff", "every differing address with both bytes; exit code 5 when they differ");
  imgDiff->add_option("a", imageFile, kImageFile)->required();
  imgDiff->add_option("b", imageOther, kImageFile)->required();
  imgDiff->add_flag("--json", common.json, "one JSON document with every difference");
  fileOptions(imgDiff);
  imgDiff->callback([&] { rc = cmdImageDiff(common, imageFile, imageOther); });

  // A production station's log, read back.
  auto* job = app.add_subcommand("job", "a production station's runs");
  job->require_subcommand(1);
  std::string jobLog, jobFile;
  auto* jobRun = job->add_subcommand("run", "write a job file's image, checked against its SHA-256, on every port of the job");
  jobRun->add_option("job", jobFile, "the job file (TOML; see PRODUCTION STATION in the manual)")->required();
  bool jobRepeat = false;
  jobRun->add_flag("--repeat", jobRepeat, "round after round: wait for Enter or a swapped socket board between them");
  jobRun->callback([&] { rc = cmdJobRun(common, jobFile, jobRepeat); });
  auto* jobStats = job->add_subcommand("stats", "summarise a production log: chips per port and per hour, yield, failures");
  jobStats->add_option("log", jobLog, "the production log (--log FILE of a run)")->required();
  jobStats->add_flag("--json", common.json, "one JSON document");
  jobStats->callback([&] { rc = cmdJobStats(common, jobLog); });

  // Set last: a command made after it would take it over.
  app.footer(kFooter);

  if (const auto handled = commandWords(app, argc, argv)) return *handled;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillet-cli: %s\n", e.what());
    return kFailure;
  }
  return rc;
}
