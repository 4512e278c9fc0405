// The port a face works on when the user named one, or none: every face chooses it the same
// way. What kind a port is depends on the system (posix/, win32/).
#pragma once

#include <string>
#include <vector>

namespace quillet::job {

enum class PortKind { Usb, Simulator, Other };
PortKind portKind(const std::string& portName);

// How `ports` names a port's kind: "usb", "simulator" or "serial".
std::string kindName(PortKind k);

// The port to work on, from the system's list (`all`): the one asked for, by path or as
// `ports` names it, or with none asked the one USB serial port or simulator there is (empty
// when there is none or several; `candidates` then holds those found).
std::string portFor(const std::vector<std::string>& all, const std::string& asked, std::vector<std::string>* candidates = nullptr);

}  // namespace quillet::job
