// Temporary files for BIN tests, and a reader of the frames the host sent.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillet::testing {

// The constructor creates a new, uniquely named directory under the system temp directory, and the
// destructor removes it with everything inside. mkdtemp rewrites the XXXXXX in place, which is why
// it gets the mutable buffer of a local string.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload of remove_all does not throw, so a failed cleanup cannot throw out
    // of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // trunc makes each write replace the whole file rather than overlay it.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads every byte up to the end of the stream into the vector.
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Deterministic test bytes. For example, with seed 1, i=0 gives 17 and i=1 gives 148. At i=128 the
// (i >> 7) term adds 1: (16768 + 17 + 1) & 0xFF = 146. Each step of the seed adds 17 to every
// byte.
inline std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
  return v;
}

struct Frame {
  std::uint8_t code;
  std::vector<std::uint8_t> payload;
};

// Splits host bytes that are all request frames ([n+1][code][payload][check]).
inline std::vector<Frame> parseFrames(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  std::vector<Frame> frames;
  std::size_t i = from;
  // A frame needs at least three bytes from i: the length byte, the code and the check byte.
  while (i + 2 < bytes.size()) {
    const std::size_t len = bytes[i];
    // A zero length, or a frame that would run past the end, stops parsing, and the bytes left are
    // ignored. A frame takes len+2 bytes: for example {1, code, check} has len=1, an empty
    // payload, and moves i on by 3.
    if (len == 0 || i + len + 2 > bytes.size()) break;
    // The payload runs from i+2 to i+len, after the code. The check byte at i+len+1 is skipped,
    // not verified.
    frames.push_back({bytes[i + 1], {bytes.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(i + 1 + len)}});
    i += len + 2;
  }
  return frames;
}

}  // namespace quillet::testing
