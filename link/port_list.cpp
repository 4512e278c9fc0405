#include "link/port_list.h"

#include <algorithm>
#include <cctype>

namespace quillet::link {

int selectAfterRefresh(const std::vector<std::string>& items, const std::string& previous) {
  const auto sameText = [&](const std::string& item) {
    return std::equal(item.begin(), item.end(), previous.begin(), previous.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  const auto it = std::find_if(items.begin(), items.end(), sameText);
  if (it != items.end()) return static_cast<int>(it - items.begin());
  return items.empty() ? -1 : 0;
}

}  // namespace quillet::link
