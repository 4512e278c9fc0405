// Raw TCP ports, "tcp://host:port": the device server passes bytes through and nothing else
// (ser2net's plain tcp accepter, serial-to-Wi-Fi bridges). Line settings, DTR and purges
// cannot travel; the server's own settings apply.
#pragma once

#include <string>

#include "link/port.h"
#include "link/rfc2217.h"

namespace quillet::link {

// Connects to addr; why not when it cannot. name is how messages call it.
OpenResult openRawTcpPort(const std::string& name, const NetworkAddress& addr);

}  // namespace quillet::link
