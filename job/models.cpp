#include "job/models.h"

#include <algorithm>
#include <cctype>

#include "device/catalogue.h"

namespace quillet::job {

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insert, delete, replace, swap of two neighbours) that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> nearMisses(const std::string& typed, const std::vector<std::string>& names) {
  const std::string want = lowered(typed);
  std::vector<std::string> found;
  if (want.empty()) return found;
  // A name that begins with what was typed: the rest was left off.
  for (const auto& n : names)
    if (want.size() >= 2 && lowered(n).starts_with(want)) found.push_back(n);
  // More than a few is no guess: the list says it better.
  if (found.size() > 4) return {};
  if (!found.empty()) return found;
  // Else the nearest names, when few edits away for the word's length.
  std::size_t best = want.size() <= 4 ? 1 : 2;
  for (const auto& n : names) {
    const std::size_t d = editDistance(want, lowered(n));
    if (d > best) continue;
    if (d < best) found.clear();
    best = d;
    found.push_back(n);
  }
  return found;
}

std::string alternatives(const std::vector<std::string>& names, const std::string& quote) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += quote + names[i] + quote;
  }
  return text;
}

std::vector<std::string> allModelNames() {
  std::vector<std::string> all;
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C})
    for (auto& n : device::modelNames(family)) all.push_back(std::move(n));
  return all;
}

std::optional<ModelChoice> findModel(const std::string& typed) {
  const std::string want = lowered(typed);
  for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
    const auto names = device::modelNames(family);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (lowered(names[i]) == want) return ModelChoice{family, static_cast<int>(i)};
  }
  return std::nullopt;
}

}  // namespace quillet::job
