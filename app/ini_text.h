// The settings file's text, line by line: what posix/settings_ini.cpp reads and writes through
// QSettings, without Qt, so that it can be tested and fuzzed on its own. Text comes as UTF-16
// units, as the window holds it; the file's UTF-8 is decoded before.
//
// Lines: blank, comment (';' or '#'), "[section]" or "name=value". A section is a QSettings
// group path; '%', '[', ']' and control characters in it are written as %XX, and so are
// '%', '=' and control characters in a name (and what a reader would take from a name's
// ends: blanks, and ';', '#' or '[' first). A value is a quoted text with the escapes
// \\ \" \n \r \t \xHH, or a 32-bit integer in decimal. Anything else after '=' is kept as it
// stands (a value of no known kind) so that a save does not lose it. A line that fits none
// of these makes the file damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::app::ini {

struct Value {
  enum class Kind { Text, Integer, Other };
  Kind kind = Kind::Other;
  std::u16string text;      // Text: unquoted; Other: as it stands
  std::int32_t number = 0;  // Integer
  bool operator==(const Value&) const = default;
};

struct Entry {
  std::u16string key;  // "section/name", or the name alone before any section
  Value value;
  bool operator==(const Entry&) const = default;
};

// Every entry in the file's order (a later one with the same key wins); nothing when the text
// is damaged.
std::optional<std::vector<Entry>> parse(std::u16string_view text);

// The blanks a line, a name or a value is trimmed of: the ASCII ones from tab to carriage
// return, space, and Unicode's other spaces and line and paragraph separators.
bool isBlank(char16_t c);

// Two hex digits after '%' or "\x"; the files written so far were read leniently, so a blank
// or '+' before a single digit, or a blank or NUL after one, is taken too.
std::optional<unsigned> hexPair(char16_t first, char16_t second);

std::u16string percentEncode(std::u16string_view text, bool inName);
std::optional<std::u16string> percentDecode(std::u16string_view text);
std::u16string quote(std::u16string_view text);
std::optional<std::u16string> unquote(std::u16string_view text);
// A value as read: a text, an integer, or something else; nothing for broken quoting.
std::optional<Value> parseValue(std::u16string_view raw);

}  // namespace quillet::app::ini
