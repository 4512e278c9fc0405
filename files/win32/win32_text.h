// Text at the Win32 boundary: the core speaks UTF-8, the system UTF-16.
#pragma once

#include <windows.h>

#include <string>

namespace quillet::win32 {

// Invalid UTF-8 gives an empty text (which no system call accepts as a name).
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
// The system's message for an error code, without the line end it carries.
std::string systemMessage(DWORD code);

}  // namespace quillet::win32
