// An error as scripts read it, whichever face they drive: the command line prints these fields
// as a JSON object (--json), the Python module raises them as an exception's attributes.
#pragma once

#include <nlohmann/json.hpp>

#include "device/error.h"

namespace quillet::job {

// What an error is about, which each face turns into its own word for it (the command line's
// exit code, Python's exception class): a file, a port that did not open or went away, or the
// device.
enum class ErrorKind { File, Port, Device };
ErrorKind errorKind(const device::Error& e);

// {"name": "setup_refused", "number": 3, "meaning": "..."}; "number" is null for an error that
// has no "Error: N" (a file's); "reason" for a port that did not open and for a file (the
// sentence the user is shown); "line" for a file's bad record.
nlohmann::json errorJson(const device::Error& e);
// The same shape for a job that Ctrl+C ended: {"name": "interrupted", "number": null, ...}.
nlohmann::json interruptedJson();

}  // namespace quillet::job
