// The window's steps around an operation that has a file: its first log line, the file read
// once before the exchange or written once after it. The operations take and give bytes.
#pragma once

#include <algorithm>
#include <string>

#include "device/image_files.h"
#include "emulator/image_transfer.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::testing {

inline device::Result<programmer::Image> readToFile(device::Session& s, const device::Selection& sel,
                                                    const std::string& path, const image::FileOptions& o = {}) {
  return programmer::bReadEEClick(s, sel, device::saveTo(path, o));
}

inline device::Result<programmer::Image> writeFromFile(device::Session& s, const device::Selection& sel,
                                                       const std::string& path, const image::FileOptions& o = {}) {
  s.report.logLine({device::Phrase::Writing, path});
  const auto file = device::loadImage(path, programmer::chipTarget(sel), o);
  if (!file) return file.error();
  return programmer::bWriteEEClick(s, sel, file->bytes);
}

inline device::Result<emulator::Image> uploadFile(device::Session& s, const std::string& path,
                                                  const image::FileOptions& o = {}) {
  const auto file = device::loadImage(path, emulator::emulatorTarget(s.device().signature), o);
  if (!file) return file.error();
  return emulator::bUploadClick(s, file->bytes);
}

inline device::Result<emulator::Image> downloadToFile(device::Session& s, const std::string& path,
                                                      const image::FileOptions& o = {}) {
  return emulator::bDownloadClick(s, device::saveTo(path, o));
}

// The whole file counts, unless its first bytes alone were meant (truncate).
inline std::uint64_t judgedLength(const image::TargetImage& file, const image::Target& t, const image::FileOptions& o) {
  return o.truncate ? std::min<std::uint64_t>(file.length, t.size) : file.length;
}

// The file first: one that cannot be read shows and sends nothing.
inline device::Result<programmer::Verification> verifyFile(device::Session& s, const device::Selection& sel,
                                                           const std::string& path, const image::FileOptions& o = {}) {
  const image::Target target = programmer::chipTarget(sel);
  const auto file = device::loadImage(path, target, o);
  if (!file) return file.error();
  s.report.logLine({device::Phrase::Verifying, path});
  return programmer::verifyChip(s, sel, file->bytes, judgedLength(*file, target, o));
}

inline device::Result<emulator::Comparison> compareFile(device::Session& s, const std::string& path,
                                                        const image::FileOptions& o = {}) {
  const image::Target target = emulator::emulatorTarget(s.device().signature);
  const auto file = device::loadImage(path, target, o);
  if (!file) return file.error();
  s.report.logLine({device::Phrase::Verifying, path});
  return emulator::compareEmulator(s, file->bytes, judgedLength(*file, target, o));
}

}  // namespace quillet::testing
