// One call into files/ (or image/, which reads through it) as a Result: what it returns, or
// the files::FileError it throws as the file's Error (reading or writing decides the code of a
// file that is missing or otherwise refused). The wrappers the faces call are made of it, so
// no face has to catch.
#pragma once

#include <type_traits>

#include "device/error.h"
#include "files/bin_file.h"

namespace quillet::device {

template <class Body>
using FileStepResult =
    Result<std::conditional_t<std::is_void_v<std::invoke_result_t<Body&>>, Done, std::invoke_result_t<Body&>>>;

template <class Body>
FileStepResult<Body> fileStep(bool reading, Body body) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
      return Done{};
    } else {
      return body();
    }
  } catch (const files::FileError& e) {
    return fileError(e, reading);
  }
}

}  // namespace quillet::device
