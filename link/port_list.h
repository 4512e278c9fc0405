// Where the port list comes from, and how a listed name becomes a device path.
#pragma once

#include <string>
#include <vector>

#include "link/port.h"

namespace quillet::link {

// The system's serial ports in a stable order, then the ports a running tessaly-sim
// announces (full paths of the links in announceDir()). A link a simulator left behind when
// it was killed is not listed: its pseudo-terminal is gone, or its number now belongs to a
// pseudo-terminal made after the link.
std::vector<std::string> listPorts();

// Folder where tessaly-sim announces its ports: $XDG_RUNTIME_DIR/tessaly/ports, or
// /tmp/tessaly-<uid>/ports when XDG_RUNTIME_DIR is unset.
std::string announceDir();
// Creates announceDir() (missing folders with mode 0700) and checks that it is a folder of
// this user's; false when it cannot be used.
bool makeAnnounceDir();

// The path that opens a listed port.
std::string devicePathFor(const std::string& portName);

// Which item to select after the list was refilled: the first whose whole text equals
// previous without regard to letter case, else the first item; -1 for an empty list.
int selectAfterRefresh(const std::vector<std::string>& items, const std::string& previous);

// What the port list shows for a port: an announced simulator by the name of its link
// ("tsim-a"), which the narrow list does not cut short; any other port by its path.
std::string portLabel(const std::string& path);

// The index in paths of the port named by asked, as a path or as what the list shows for it
// ("tsim-a" for an announced simulator); -1 when none is.
int findPort(const std::vector<std::string>& paths, const std::string& asked);

// The item to select when the window opens: the port asked for on the command line (by path
// or by what the list shows), -1 when the list does not hold it; with none asked, as
// selectAfterRefresh with the saved choice.
int selectAtStart(const std::vector<std::string>& paths, const std::string& asked, const std::string& saved);

// Opens real serial ports (termios on POSIX).
PortOpener systemPortOpener();

}  // namespace quillet::link
