// The registry keys the port list is read from and watched on.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet::link::win32 {

inline constexpr const char* kSerialCommKey = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct KeyName {
  HKEY root;
  std::wstring path;  // below the root, without a leading backslash
};

// "HKEY_LOCAL_MACHINE\..." or "HKEY_CURRENT_USER\..." (also HKLM, HKCU); nullopt otherwise.
std::optional<KeyName> parseKeyName(const std::string& name);

// The text of every value of the key, in the order the registry enumerates them (no sorting,
// duplicates kept); values that hold no text are passed over. Empty when the key does not
// open.
std::vector<std::string> portsFromKey(const KeyName& key);

}  // namespace quillet::link::win32
