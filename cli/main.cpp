// quillet-cli: the Tessaly's operations from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "cli/image_commands.h"
#include "cli/multi_port.h"
#include "image/image_file.h"

using namespace quillet::cli;

namespace {

constexpr const char* kFooter = R"(Without -p the one USB serial port or running tessaly-sim is used.
With -p given more than once, or -p all, chip write/read/verify/erase and emu upload/download run
on every port at once; with several ports the exit code is the first failure in the list below.
Ctrl+C (or SIGTERM) stops a run through the device's stop handshake; a second one ends at once.

Exit codes:
  0    success
  1    any other failure
  2    wrong usage
  3    no port to choose, several to choose from, or the port cannot be opened
  4    the device failed a step ("Error: N" with its meaning) or is of the wrong kind
  5    verify or compare found a difference, erase or blank check a byte other than 0xFF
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
  ProductionArgs production;
  app.add_option("-p,--port", production.ports,
                 "serial port (as `ports` lists it); more than once, or `all` (every USB serial port and "
                 "simulator), for chip write/read/verify/erase and emu upload/download on all at once")
      ->take_all()->allow_extra_args(false)->each([&](const std::string& p) { common.port = p; });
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
  std::string emuFile;
  // One of the chip and emulator transfers, on one port as before or on several at once.
  const auto transfer = [&](MultiOp op, auto single) {
    return [&, op, single] {
      if (!runsOnSeveral(production)) {
        rc = single();
        return;
      }
      ChipArgs args = chipArgs;
      if (op == MultiOp::EmuUpload || op == MultiOp::EmuDownload) args.file = emuFile;
      rc = cmdMulti(common, production, op, args);
    };
  };
  auto* chip = app.add_subcommand("chip", "program a real chip (Connect Programmer)");
  chip->require_subcommand(1);
  auto* chipRead = chip->add_subcommand("read", "read the whole chip into a BIN file");
  chipRead->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipRead->add_option("-o,--output", chipArgs.file, "BIN file to write")->required();
  fileOptions(chipRead);
  chipRead->add_flag("--json", common.json, "the image's size and checksums as one JSON document");
  addProductionOptions(chipRead, production, false);
  chipRead->callback(transfer(MultiOp::ChipRead, [&] { return cmdChipRead(common, chipArgs); }));
  auto* chipWrite = chip->add_subcommand("write", "write a BIN file into the chip, then read it back and compare");
  chipWrite->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipWrite->add_option("file", chipArgs.file, "BIN file")->required();
  chipWrite->add_flag("!--no-verify", chipArgs.verify, "skip reading back");
  fileOptions(chipWrite);
  chipWrite->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  chipWrite->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  addProductionOptions(chipWrite, production, true);
  chipWrite->callback(transfer(MultiOp::ChipWrite, [&] { return cmdChipWrite(common, chipArgs); }));
  auto* chipVerify = chip->add_subcommand("verify", "read the chip and compare it with a BIN file");
  chipVerify->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
  chipVerify->add_option("file", chipArgs.file, "BIN file")->required();
  fileOptions(chipVerify);
  chipVerify->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  chipVerify->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  addProductionOptions(chipVerify, production, false);
  chipVerify->callback(transfer(MultiOp::ChipVerify, [&] { return cmdChipVerify(common, chipArgs); }));
  // Erase and blank check.
  for (const bool erase : {true, false}) {
    auto* cmd = erase ? chip->add_subcommand("erase", "write 0xFF to every byte, then read back and check")
                      : chip->add_subcommand("blank-check", "read the chip and check that every byte is 0xFF");
    cmd->add_option("-m,--model", chipArgs.model, "chip model, e.g. 24c1024")->required();
    cmd->add_flag("--json", common.json, "the result and checksums as one JSON document");
    if (erase) {
      addProductionOptions(cmd, production, false);
      cmd->callback(transfer(MultiOp::ChipErase, [&] { return cmdChipErase(common, chipArgs); }));
    } else {
      cmd->callback([&] { rc = cmdChipBlankCheck(common, chipArgs); });
    }
  }

  RunArgs runArgs;
  auto* emu = app.add_subcommand("emu", "the Microwire emulator (Connect SPY)");
  emu->require_subcommand(1);
  auto* upload = emu->add_subcommand("upload", "send a BIN image into the emulator");
  upload->add_option("file", emuFile, "BIN file")->required();
  fileOptions(upload);
  addProductionOptions(upload, production, false);
  upload->callback(transfer(MultiOp::EmuUpload, [&] { return cmdEmuUpload(common, emuFile); }));
  auto* download = emu->add_subcommand("download", "save the emulator's image into a BIN file");
  download->add_option("-o,--output", emuFile, "BIN file to write")->required();
  fileOptions(download);
  addProductionOptions(download, production, false);
  download->callback(transfer(MultiOp::EmuDownload, [&] { return cmdEmuDownload(common, emuFile); }));
  auto* emuCompare = emu->add_subcommand("compare", "read the emulator's image and compare it with a file");
  emuCompare->add_option("file", chipArgs.file, "image file")->required();
  emuCompare->add_option("--max-diffs", chipArgs.maxDiffs, "differences to list")->capture_default_str();
  emuCompare->add_flag("--json", common.json, "checksums and every difference as one JSON document");
  fileOptions(emuCompare);
  emuCompare->callback([&] { rc = cmdEmuCompare(common, chipArgs); });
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

  // Image files, no device.
  auto* img = app.add_subcommand("image", "look at, convert and compare image files (no device)");
  img->require_subcommand(1);
  std::string imageFile, imageOther;
  auto* imgInfo = img->add_subcommand("info", "size, format, checksums, where the data and the 0xFF bytes are");
  imgInfo->add_option("file", imageFile, "image file")->required();
  imgInfo->add_flag("--json", common.json, "one JSON document");
  fileOptions(imgInfo);
  imgInfo->callback([&] { rc = cmdImageInfo(common, imageFile); });
  DumpArgs dumpArgs;
  auto* imgDump = img->add_subcommand("dump", "a hex dump on stdout: offset, 16 bytes, their characters");
  imgDump->add_option("file", dumpArgs.file, "image file")->required();
  imgDump->add_flag("--words", dumpArgs.words, "16-bit words, first byte high");
  imgDump->add_flag("-v,--all", dumpArgs.all, "every line (without it a run of equal lines shows as *)");
  fileOptions(imgDump);
  imgDump->callback([&] { rc = cmdImageDump(common, dumpArgs); });
  ConvertArgs convertArgs;
  auto* imgConvert = img->add_subcommand("convert", "write an image in another format (BIN, Intel HEX, S-record)");
  imgConvert->add_option("in", convertArgs.in, "image file to read")->required();
  imgConvert->add_option("out", convertArgs.out, "image file to write")->required();
  imgConvert->add_option_function<std::string>(
                "--to", [&](const std::string& name) { convertArgs.to = *quillet::image::formatFromName(name); },
                "OUT's format: auto, bin, ihex or srec (default auto: by OUT's extension)")
      ->check(CLI::IsMember({"auto", "bin", "ihex", "hex", "srec", "s19"}));
  fileOptions(imgConvert);
  imgConvert->callback([&] { rc = cmdImageConvert(common, convertArgs); });
  auto* imgDiff = img->add_subcommand("diff", "every differing address with both bytes; exit code 5 when they differ");
  imgDiff->add_option("a", imageFile, "image file")->required();
  imgDiff->add_option("b", imageOther, "image file")->required();
  imgDiff->add_flag("--json", common.json, "one JSON document with every difference");
  fileOptions(imgDiff);
  imgDiff->callback([&] { rc = cmdImageDiff(common, imageFile, imageOther); });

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
