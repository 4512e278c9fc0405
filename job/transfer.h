// The chip and emulator transfers, each written once for every face: one port's whole job,
// from the connect to the last step, on a session whose reporter and JobFace the face chose.
// quillet-cli runs it with the terminal's face on one port or on a thread per port, the Python
// module runs its steps on a device it opened once, and the window's hex view runs the chip
// write with its verify (writeChip).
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
#include "device/report.h"
#include "device/session.h"
#include "image/compare.h"
#include "image/image_file.h"

namespace quillet::job {

enum class Transfer { ChipWrite, ChipRead, ChipVerify, ChipErase, ChipBlankCheck, EmuUpload, EmuDownload, EmuCompare };

// "write", "blank-check", "compare": the word after `chip` or `emu`, and the production log's
// operation.
const char* transferName(Transfer t);
bool onChip(Transfer t);
// Whether the transfer takes an image file, read before any port opens.
bool takesImage(Transfer t);

// What every port of one job does.
struct TransferPlan {
  Transfer op = Transfer::ChipRead;
  device::Selection sel;       // the chip's model (chip transfers)
  std::string file;            // the image file, or the output's name ({port} and {serial} expanded per port)
  image::FileOptions options;  // format, 16-bit swap, truncate, standard output
  bool verify = true;          // a write reads the chip back
  bool onlyChanged = false;    // a write or upload reads the target first and sends the blocks that differ
  std::string baud;
  bool outputPerPort = false;  // file names one output per port ({port}, {serial})
  image::TargetImage input;    // the image file as read once (takesImage)
  std::shared_ptr<const std::vector<std::uint8_t>> fileContents;  // the file as read before, if it was
  std::vector<image::SkipRange> skip;  // a verify's addresses left out
  // Where a read's or download's bytes go: none set, the output file (saveTo).
  device::Save save;
};

// The port's short name for status lines and file names: an announced simulator by its link's
// name, /dev/ttyUSB0 as ttyUSB0, rfc2217://host:port as host:port.
std::string shortPortName(const std::string& port);
// The output name for one port: {port} and {serial} replaced ({port} with ':' and '/' as '-').
std::string outputNameFor(const std::string& pattern, const std::string& port, const std::string& deviceSerial);

// The chip, or the largest emulator: what an image file is read for before the device has told
// its memory's size.
image::Target readTarget(const TransferPlan& plan);

// The image file of plan.op, read once into plan.input and checked against readTarget: an
// empty file fails (file_empty), and for a chip write one longer than the chip without
// truncate (file_too_long), each with the sentence the user is shown. Gives the truncate
// note, or nothing.
device::Result<std::string> readImageOnce(TransferPlan& plan);

// The steps of a transfer that move bytes, as a face shows them.
enum class Step { Write, Verify, Read, Erase, BlankCheck, Upload, Download, Compare };

// What one port's job tells its face between steps, beyond the session's own log lines and
// gauge, and what it asks of it.
class JobFace {
 public:
  virtual ~JobFace() = default;
  // Connected, or not: the port's name as it was opened.
  virtual void connected(const device::Result<device::DeviceInfo>&, const std::string& /*port*/) {}
  virtual void note(const std::string& /*line*/) {}
  virtual void stepStarts(Step) {}
  // A step that went well; comparison: what a verify or compare found.
  virtual void stepEnds(Step, const image::Comparison* /*comparison*/) {}
  // Whether the user asked to end the job (Ctrl+C). Asked after each step: a step that failed
  // meanwhile failed of the abort, not of the device.
  virtual bool interruptRequested() const { return false; }
};

// How a job ended, in no face's words: each face tells it its own way (an exit code, an
// exception, a status line).
enum class Ending {
  Done,
  Differs,      // a verify, compare, erase or blank check found a difference (`differs`)
  Failed,       // a step failed (`error`)
  Interrupted,  // the user ended it
};

// How one port's job went.
struct JobOutcome {
  Ending ending = Ending::Done;
  std::optional<device::Error> error;  // Failed
  std::string differs;                 // Differs: the difference in words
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

// A chip write with its verify, as the command line's `chip write` and the window's hex view
// both run it.
struct ChipWrite {
  device::Selection sel;
  bool onlyChanged = false;   // read the chip first and send the blocks that differ
  bool verify = true;         // read the chip back and compare it with the image
  std::uint64_t judged = 0;   // the image's bytes the verify judges
  device::LogLine writing;    // the log's line as the write starts, in the face's words
  device::LogLine verifying;  // and as the verify starts
};
// The write (Step::Write), then, when it went well and w.verify, the verify (Step::Verify); a
// chip found to hold the image already was read whole, which was its verify. The outcome
// holds the bytes written or read back, the blocks sent (onlyChanged) and the comparison.
JobOutcome writeChip(device::Session& s, const ChipWrite& w, std::span<const std::uint8_t> image, JobFace& face);

}  // namespace quillet::job
