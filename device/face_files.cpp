/*
 * Turns the non-image file work of a face into Result values. Output goes through
 * files::WholeFileWriter inside fileStep with reading false, so a refused write gets the write
 * code. InputFile opens with C stdio itself and builds its FileError there, marked as a read. A
 * caller opens an OutputFile, writes its pieces in order and then commits; open and standardOutput
 * are the only ways to get one.
 */
#include "device/face_files.h"

#include <cerrno>
#include <cstring>

#include "device/file_step.h"
#include "files/bin_file.h"
#include "files/whole_file.h"
#include "link/session_file.h"

namespace quillet::device {

Result<Done> writeStandardOutput(std::string_view text) {
  // Reading is false, so a failure here gets the write code, not the one for a missing file.
  return fileStep(false, [&] { files::writeStandardOutput(text.data(), text.size()); });
}

OutputFile::OutputFile(std::unique_ptr<files::WholeFileWriter> w) : w_(std::move(w)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::open(const std::string& path) {
  // The writer's constructor is the step that can throw, so it runs inside fileStep and reaches
  // the caller as a Result holding the pointer.
  auto w = fileStep(false, [&] { return std::make_unique<files::WholeFileWriter>(path); });
  if (!w) return w.error();
  return OutputFile(std::move(w.value()));
}

Result<OutputFile> OutputFile::standardOutput() {
  auto w = fileStep(false, [] { return std::make_unique<files::WholeFileWriter>(files::WholeFileWriter::StandardOutput{}); });
  if (!w) return w.error();
  return OutputFile(std::move(w.value()));
}

Result<Done> OutputFile::write(std::string_view text) {
  return fileStep(false, [&] { w_->write(text.data(), text.size()); });
}

Result<Done> OutputFile::commit() {
  return fileStep(false, [&] { w_->commit(); });
}

Result<InputFile> InputFile::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // errno is saved before the message is built, because building the strings can change it.
    const int err = errno;
    // ENOENT becomes NotFound so that fileError can give the missing-file code, and true marks the
    // failure as a read.
    return fileError(files::FileError("Cannot open file \"" + path + "\". " + std::strerror(err) + ".",
                                      err == ENOENT ? files::FileProblem::NotFound : files::FileProblem::Other),
                     true);
  }
  return InputFile(path, f);
}

Result<Done> InputFile::readPieces(const std::function<bool(std::string_view)>& piece) {
  // On the heap: a piece of this size would crowd a thread's stack.
  constexpr std::size_t kPiece = 64 * 1024;
  const auto buf = std::make_unique<char[]>(kPiece);
  for (;;) {
    const std::size_t n = std::fread(buf.get(), 1, kPiece, f_.get());
    // A zero-byte read never reaches piece. For a file of exactly 128 KiB, two full reads are
    // handed on, then a third returns 0 and the loop ends.
    const bool more = n == 0 || piece(std::string_view(buf.get(), n));
    // A short read ends the loop. For a 100000-byte file the reads are 65536 bytes and then 34464
    // bytes.
    if (n < kPiece || !more) break;
  }
  // ferror tells a read that failed apart from end of file; pieces already handed on stay handed
  // on.
  if (std::ferror(f_.get())) {
    const int err = errno;
    return fileError(files::FileError("Cannot read file \"" + path_ + "\". " + std::strerror(err) + "."), true);
  }
  return Done{};
}

Result<Done> startRecording(link::SessionRecorder& recorder, const std::string& path) {
  // An exception from recorder.start is converted like a write failure.
  return fileStep(false, [&] { recorder.start(path); });
}

}  // namespace quillet::device
