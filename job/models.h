// A chip model as a user types it: found in the catalogue whatever the letter case or the
// blank's spelling, and the names it was most likely meant for when it is not there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::job {

// The names that typed was most likely meant for: those that start with it as a whole word
// ("93c66" -> "93c66 8bit", "93c66 16bit"; none when more than four do), else those at the least edit distance when that
// is small for the word's length. Letter case is ignored.
std::vector<std::string> nearMisses(const std::string& typed, const std::vector<std::string>& names);
// The names joined for a message, each between quote marks: "a", "b" or "c".
std::string alternatives(const std::vector<std::string>& names, const std::string& quote);

struct ModelChoice {
  int family = 0;
  int model = 0;
};
// A catalogue model by its name, ignoring letter case, with '-' or '_' taken for the blank
// ("93c66-16bit" is "93c66 16bit").
std::optional<ModelChoice> findModel(const std::string& typed);
// Every model name of the catalogue, both families.
std::vector<std::string> allModelNames();

}  // namespace quillet::job
