/*
 * Chooses the port list's selection and display names: portLabel shortens announced simulator
 * links, findPort matches by path or label, and selectAtStart prefers an asked port over the saved
 * one.
 */
#include "link/port_list.h"

#include <algorithm>
#include <cctype>

namespace quillet::link {

int selectAfterRefresh(const std::vector<std::string>& items, const std::string& previous) {
  const auto sameText = [&](const std::string& item) {
    // The four-iterator std::equal also compares lengths, so a prefix never matches: "COM1"
    // against "com10" fails; the unsigned char casts keep tolower defined for bytes above 127.
    return std::equal(item.begin(), item.end(), previous.begin(), previous.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  const auto it = std::find_if(items.begin(), items.end(), sameText);
  if (it != items.end()) return static_cast<int>(it - items.begin());
  return items.empty() ? -1 : 0;
}

std::string portLabel(const std::string& path) {
  const std::string dir = announceDir() + "/";
  // Only a direct child of the folder is shortened: announceDir() + "/tsim-a" gives "tsim-a",
  // while a deeper path or the bare folder stays whole.
  if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
      path.find('/', dir.size()) == std::string::npos)
    return path.substr(dir.size());
  return path;
}

int findPort(const std::vector<std::string>& paths, const std::string& asked) {
  if (asked.empty()) return -1;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (paths[i] == asked || portLabel(paths[i]) == asked) return static_cast<int>(i);
  return -1;
}

int selectAtStart(const std::vector<std::string>& paths, const std::string& asked, const std::string& saved) {
  // A port asked for but missing selects none: another port in its place would take the next
  // click to another device.
  if (!asked.empty()) return findPort(paths, asked);
  return selectAfterRefresh(paths, saved);
}

}  // namespace quillet::link
