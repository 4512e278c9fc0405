// Raw TCP ports, "tcp://host:port": the device server passes bytes through and nothing else
// (ser2net's plain tcp accepter, serial-to-Wi-Fi bridges). Line settings, DTR and purges
// cannot travel; the server's own settings apply.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "link/port.h"
#include "link/rfc2217.h"

namespace quillet::link {

// Connects to addr; nullptr with the reason when it cannot. name is how messages call it.
std::unique_ptr<Port> openRawTcpPort(const std::string& name, const NetworkAddress& addr, std::string* why);

// The most received bytes a raw TCP port has held at once (0 for any other port).
std::size_t rawTcpQueuePeak(const Port& port);

}  // namespace quillet::link
