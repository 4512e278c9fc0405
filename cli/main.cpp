// quillet-cli: the Tessaly's operations from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "image/image_file.h"

using namespace quillet::cli;

namespace {

constexpr const char* kFooter = R"(Without -p the one USB serial port or running tessaly-sim is used.
Ctrl+C (or SIGTERM) stops a run through the device's stop handshake; a second one ends at once.

Exit codes:
  0    success
  1    any other failure
  2    wrong usage
  3    no port to choose, several to choose from, or the port cannot be opened
  4    the device failed a step ("Error: N" with its meaning) or is of the wrong kind
  5    verify: the chip differs from the file
  6    a file could not be read or written
  130  ended at once by Ctrl+C
)";

}  // namespace

int main(int argc, char** argv) {
  installSignalWatch();

  CLI::App app{"quillet-cli: read and write 93Cxx/24Cxx chips, emulate a Microwire EEPROM and sniff an I2C bus "
               "with the Tessaly."};
  app.footer(kFooter);
  app.require_subcommand(1);
  app.fallthrough();
  Common common;
  app.add_option("-p,--port", common.port, "serial port (as `ports` lists it)");
  app.add_option("-b,--baud", common.baud, "line rate")->check(CLI::IsMember({"4000000", "921600"}))
      ->capture_default_str();
  app.add_flag("-q,--quiet", common.quiet, "show nothing but errors");

  int rc = kOk;
  auto* ports = app.add_subcommand("ports", "list the serial ports, simulators included");
  ports->add_flag("--json", common.json, "one JSON document");
  ports->callback([&] { rc = cmdPorts(common); });

  auto* models = app.add_subcommand("models", "list the chip models: family, model, size");
  models->add_flag("--json", common.json, "one JSON document");
  models->callback([&] { rc = cmdModels(common); });

  auto* info = app.add_subcommand("info", "connect and show the device's version, serial number and signature");
  info->add_flag("--json", common.json, "one JSON document");
  info->callback([&] { rc = cmdInfo(common); });

  // The image file's format and byte order, on every command that moves an image.
  const auto fileOptions = [&](CLI::App* cmd) {
    cmd->add_option_function<std::string>(
           "--format", [&](const std::string& name) { common.file.format = *quillet::image::formatFromName(name); },
           "auto, bin, ihex or srec (default auto: by the file's extension, .hex/.ihex Intel HEX, "
           ".s19/.s28/.s37/.srec/.mot S-record, anything else BIN)")
        ->check(CLI::IsMember({"auto", "bin", "ihex", "hex", "srec", "s19"}));
    cmd->add_flag("--swap16", common.file.swap16, "swap the two bytes of each 16-bit word between the file and the device");
  };

  ChipArgs chipArgs;
  auto* chip = app.add_subcommand("chip", "program a real chip (Connect Programmer)");
  chip->require_subcommand(1);
  auto* chipRead = chip->add_subcommand("read", "read the whole chip into a BIN file");
  chipRead->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipRead->add_option("-o,--output", chipArgs.file, "BIN file to write")->required();
  fileOptions(chipRead);
  chipRead->callback([&] { rc = cmdChipRead(common, chipArgs); });
  auto* chipWrite = chip->add_subcommand("write", "write a BIN file into the chip, then read it back and compare");
  chipWrite->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipWrite->add_option("file", chipArgs.file, "BIN file")->required();
  chipWrite->add_flag("!--no-verify", chipArgs.verify, "skip reading back");
  chipWrite->add_flag("--truncate", common.file.truncate, "write the first bytes of a file longer than the chip");
  fileOptions(chipWrite);
  chipWrite->callback([&] { rc = cmdChipWrite(common, chipArgs); });
  auto* chipVerify = chip->add_subcommand("verify", "read the chip and compare it with a BIN file");
  chipVerify->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipVerify->add_option("file", chipArgs.file, "BIN file")->required();
  chipVerify->add_flag("--truncate", common.file.truncate, "compare only the first bytes of a file longer than the chip");
  fileOptions(chipVerify);
  chipVerify->callback([&] { rc = cmdChipVerify(common, chipArgs); });

  std::string emuFile;
  RunArgs runArgs;
  auto* emu = app.add_subcommand("emu", "the Microwire emulator (Connect SPY)");
  emu->require_subcommand(1);
  auto* upload = emu->add_subcommand("upload", "send a BIN image into the emulator");
  upload->add_option("file", emuFile, "BIN file")->required();
  upload->add_flag("--truncate", common.file.truncate, "upload the first bytes of a file longer than the memory");
  fileOptions(upload);
  upload->callback([&] { rc = cmdEmuUpload(common, emuFile); });
  auto* download = emu->add_subcommand("download", "save the emulator's image into a BIN file");
  download->add_option("-o,--output", emuFile, "BIN file to write")->required();
  fileOptions(download);
  download->callback([&] { rc = cmdEmuDownload(common, emuFile); });
  auto* emuRun = emu->add_subcommand("run", "run the emulation until Ctrl+C or --for");
  emuRun->add_option("-m,--model", runArgs.model, "Microwire model, e.g. \"93c66 16bit\"")->required();
  emuRun->add_flag("--trace", runArgs.trace, "print a trace line (TT:AAAA) for each access of the target");
  emuRun->add_option("--for", runArgs.forSeconds, "stop after SECONDS")->check(CLI::PositiveNumber);
  emuRun->add_option("-o,--output", runArgs.output, "trace lines into this file instead of stdout");
  emuRun->callback([&] { rc = cmdEmuRun(common, runArgs); });

  auto* sniff = app.add_subcommand("sniff", "capture the I2C bus as text until Ctrl+C or --for (Connect SPY)");
  sniff->add_option("-m,--model", runArgs.model, "I2C model, e.g. 24c256")->required();
  sniff->add_option("--for", runArgs.forSeconds, "stop after SECONDS")->check(CLI::PositiveNumber);
  sniff->add_option("-o,--output", runArgs.output, "the capture into this file instead of stdout");
  sniff->callback([&] { rc = cmdSniff(common, runArgs); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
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
