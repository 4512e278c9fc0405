/*
 * Turns a device::Error into what scripts see. errorKind sorts it into File whenever isFileError
 * holds, Port for the four port codes listed, and Device for every other code. errorJson builds
 * the object with name, number and meaning, and adds reason and line by case. interruptedJson
 * gives the same three keys for a job that Ctrl+C ended.
 */
#include "job/errors.h"

namespace quillet::job {

// The file check runs before the switch, so a file error counts as File whatever its code.
ErrorKind errorKind(const device::Error& e) {
  if (e.isFileError()) return ErrorKind::File;
  switch (e.code) {
    case device::ErrorCode::NoPortNamed:
    case device::ErrorCode::BadSpeed:
    case device::ErrorCode::PortNotOpened:
    case device::ErrorCode::PortGone: return ErrorKind::Port;
    default: return ErrorKind::Device;
  }
}

nlohmann::json errorJson(const device::Error& e) {
  using Json = nlohmann::json;
  // A logNumber of 0 becomes JSON null, so a script can tell an error without a number from one
  // numbered 0.
  const int number = e.logNumber();
  Json j = {{"name", e.name()}, {"number", number != 0 ? Json(number) : Json(nullptr)},
            {"meaning", device::meaning(e.code)}};
  if (e.isFileError()) {
    if (!e.reason.empty()) j["reason"] = e.reason;
    if (e.line > 0) j["line"] = e.line;
  } else if (const std::string why = device::openReason(e); !why.empty()) {
    j["reason"] = why;
  } else if (e.code == device::ErrorCode::PortGone) {
    j["reason"] = device::sentence(e);
  }
  return j;
}

nlohmann::json interruptedJson() {
  return {{"name", "interrupted"}, {"number", nullptr}, {"meaning", "ended by Ctrl+C"}};
}

}  // namespace quillet::job
