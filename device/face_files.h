// The files a face reads and writes besides its images, with every failure an Error value as
// for an image (file_not_found, file_write_failed, ...): the standard output, an output written
// in pieces as a run goes, a text file read in pieces, a session record. The exceptions of
// files/ stop here, so a face only ever looks at a Result.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "device/error.h"

namespace quillet::files {
class WholeFileWriter;
}

namespace quillet::link {
class SessionRecorder;
}

namespace quillet::device {

// The text on the standard output, every write checked.
Result<Done> writeStandardOutput(std::string_view text);

// An output written in pieces (see files::WholeFileWriter: a regular file appears whole on
// commit, a device, FIFO or the standard output is written as the pieces come).
class OutputFile {
 public:
  static Result<OutputFile> open(const std::string& path);
  static Result<OutputFile> standardOutput();
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  // Without commit a temporary file is removed.
  ~OutputFile();

  Result<Done> write(std::string_view text);
  Result<Done> commit();

 private:
  explicit OutputFile(std::unique_ptr<files::WholeFileWriter> w);
  std::unique_ptr<files::WholeFileWriter> w_;
};

// A file read from start to end a piece at a time, so a long one costs no more memory than a
// short one.
class InputFile {
 public:
  static Result<InputFile> open(const std::string& path);

  // Hands the file to piece a piece at a time while piece answers true; the read's error, if
  // one ended it (the pieces read before it were handed on).
  Result<Done> readPieces(const std::function<bool(std::string_view)>& piece);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  InputFile(std::string path, std::FILE* f) : path_(std::move(path)), f_(f) {}
  std::string path_;
  std::unique_ptr<std::FILE, Closer> f_;
};

// recorder.start(path): a new session record at path.
Result<Done> startRecording(link::SessionRecorder& recorder, const std::string& path);

}  // namespace quillet::device
