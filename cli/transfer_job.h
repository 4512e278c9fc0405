// The chip and emulator transfers of quillet-cli, each written once: one port's whole job, from
// the connect to the last step, on a session whose face the caller chose. One port's command
// runs it with the terminal's face; several ports run it on a thread each (cmdMulti).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/error.h"
#include "device/image_files.h"
#include "device/session.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::cli {

struct ChipArgs;

enum class Transfer { ChipWrite, ChipRead, ChipVerify, ChipErase, ChipBlankCheck, EmuUpload, EmuDownload, EmuCompare };

// "write", "blank-check", "compare": the word after `chip` or `emu`, and the production log's
// operation.
const char* transferName(Transfer t);
bool onChip(Transfer t);
// Whether the transfer takes an image file, read before any port opens.
bool takesImage(Transfer t);

// What every port of one command does.
struct TransferPlan {
  Transfer op = Transfer::ChipRead;
  device::Selection sel;       // the chip's model (chip transfers)
  std::string file;            // the image file, or the output's name ({port} and {serial} expanded per port)
  image::FileOptions options;  // --format, --swap16, --truncate, -o -
  bool verify = true;          // a write reads the chip back
  bool onlyChanged = false;    // a write or upload reads the target first and sends the blocks that differ
  std::string baud;
  bool outputPerPort = false;  // file names one output per port ({port}, {serial})
  image::TargetImage input;    // the image file as read once (takesImage)
  std::shared_ptr<const std::vector<std::uint8_t>> fileContents;  // the file as read before, if it was
  std::vector<image::SkipRange> skip;  // a verify's addresses left out (--skip, --serial-at)
  // Where a read's or download's bytes go: none set, the output file (saveTo).
  device::Save save;
};

// The port's short name for status lines and file names: an announced simulator by its link's
// name, /dev/ttyUSB0 as ttyUSB0, rfc2217://host:port as host:port.
std::string shortPortName(const std::string& port);
// The output name for one port: {port} and {serial} replaced ({port} with ':' and '/' as '-').
std::string outputNameFor(const std::string& pattern, const std::string& port, const std::string& deviceSerial);

// A verify's ranges left out, from a's --skip, --serial-at and --serial-format, each within
// chip; none (said on stderr) for one that is mistyped or reaches past the chip's end.
std::optional<std::vector<image::SkipRange>> skipRanges(const ChipArgs& a, const image::Target& chip);

// The chip, or the largest emulator: what an image file is read for before the device has told
// its memory's size.
image::Target readTarget(const TransferPlan& plan);

// The image file of plan.op, read once into plan.input and checked against readTarget: an
// empty file fails (file_empty), and for a chip write one longer than the chip without
// --truncate (file_too_long), each with the sentence the user is shown. Gives the --truncate
// note, or nothing.
device::Result<std::string> readImageOnce(TransferPlan& plan);

// The steps of a transfer that move bytes, as a face shows them.
enum class Step { Write, Verify, Read, Erase, BlankCheck, Upload, Download, Compare };

// What one port's job tells its driver between steps, beyond the session's own log lines and
// gauge. One port: the progress bar of each step, its summary, the differences under a
// "Differs:" line; several: nothing.
class JobFace {
 public:
  virtual ~JobFace() = default;
  // Connected, or not: the port's name as it was opened.
  virtual void connected(const device::Result<device::DeviceInfo>&, const std::string& /*port*/) {}
  virtual void note(const std::string& /*line*/) {}
  virtual void stepStarts(Step) {}
  // A step that went well; comparison: what a verify or compare found.
  virtual void stepEnds(Step, const image::Comparison* /*comparison*/) {}
};

// How one port's job went.
struct JobOutcome {
  int code = 0;                        // the exit code's meaning: kOk, kMismatch, kFile, kDevice, kPort, kInterrupted
  std::optional<device::Error> error;  // every failure but a difference and Ctrl+C
  bool interrupted = false;            // ended by Ctrl+C
  std::string differs;                 // a difference a verify, compare, erase or blank check found
  std::optional<device::DeviceInfo> device;
  std::vector<std::uint8_t> bytes;     // the image its checksums are of: read, written, or read back
  std::optional<image::Comparison> comparison;  // verify, compare
  std::optional<image::BlankCheck> check;       // erase, blank check
  std::string sha256;                  // what the device was given (write, upload) or gave (read, download)
  std::string output;                  // the file written (read, download)
  std::optional<std::size_t> blocksWritten;  // a write or upload with onlyChanged: the blocks it sent
};

// One port's job, start to end: the connect, then plan.op's steps with image (this port's
// copy of plan.input's bytes: a chip's own serial number patched in). The port stays open.
JobOutcome runTransfer(device::Session& s, const std::string& port, const TransferPlan& plan,
                       std::span<const std::uint8_t> image, JobFace& face);
// Its steps after the connect, on a device connected as plan.op needs: output is the file a
// read or download writes (unless plan.save is set).
JobOutcome transferSteps(device::Session& s, const device::DeviceInfo& device, const std::string& output,
                         const TransferPlan& plan, std::span<const std::uint8_t> image, JobFace& face);

// The exit code of a command that ended with e: kFile for a file, kPort for a port that did not
// open, else kDevice.
int exitCodeOf(const device::Error& e);

}  // namespace quillet::cli
