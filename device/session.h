// What every operation works on: the connection and the window's panel, with the two
// endings they share (Disconnect, and the numbered failure).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/panel.h"
#include "link/connection.h"

namespace quillet::device {

class Session {
 public:
  Session(link::Connection& conn, Panel& panel) : conn(conn), panel(panel) {}

  // Closes the port, logs "Disconnected.", applies Idle, logs an empty line.
  void bDisconnectClick();
  // "Error: N", Disconnect, an empty line: the ending of a failed operation.
  void failOperation(int n);

  link::Connection& conn;
  Panel& panel;
};

std::string errorLine(int n);

// Connect SPY (bInfo) / Connect Programmer (bInfoProg).
void bInfoClick(Session& s, Button clicked, const std::string& portName, const std::string& baudText);

// Hexadecimal text to an unsigned 32-bit number, modulo 2^32. Throws std::invalid_argument
// "Invalid hex character X" for a character that is not a hex digit.
std::uint32_t hexToInt(std::string_view text);

}  // namespace quillet::device
