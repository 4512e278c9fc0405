/*
 * Turns settings text into entries and back, one line at a time, working on UTF-16 units. parse
 * splits on '\n', trims each line with isBlank, skips blanks and comments, remembers the latest
 * "[section]", and makes each "name=value" an Entry keyed "section/name". Names and sections pass
 * through percentDecode, and values through parseValue. percentEncode and quote do the writing,
 * and percentDecode, unquote and hexPair undo them. Any malformed piece makes the whole parse
 * return nothing rather than a partial list.
 */
#include "app/ini_text.h"

#include <charconv>

namespace quillet::app::ini {

namespace {

// True for what must become %XX: '%', control characters and DEL everywhere, plus '=' in a name
// (where the first '=' ends it) or '[' and ']' in a section.
bool needsPercent(char16_t c, bool inName) {
  if (c == u'%' || c < 0x20 || c == 0x7F) return true;
  return inName ? c == u'=' : (c == u'[' || c == u']');
}

bool isHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Expects a hex digit; OR-ing 0x20 lowers 'A'-'F', so 'B' gives 'b' - 'a' + 10 = 11.
unsigned hexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  return (c | 0x20) - u'a' + 10;
}

// Only the ASCII blanks; hexPair's lenient forms take these and no Unicode spaces.
bool isAsciiBlank(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// "%XX" or "\xhh" with c's two hex digits.
void appendHex(std::u16string& out, char16_t c, bool upper) {
  // Only bits 0-7 of c are written, and every caller passes a unit below 0x100; DEL gives "7F", or
  // "7f" in lower case.
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += static_cast<char16_t>(digits[c >> 4 & 0xF]);
  out += static_cast<char16_t>(digits[c & 0xF]);
}

// Strips isBlank units from both ends, so the '\r' of a "\r\n" line end goes too.
std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool isBlank(char16_t c) {
  if (c < 0x100) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Example: '4','1' gives 0x41; ' ','7' or '+','7' gives 7; '7',' ' gives 7; a 'g' anywhere gives
// nothing. The result is at most 255.
std::optional<unsigned> hexPair(char16_t first, char16_t second) {
  if (isHexDigit(first) && isHexDigit(second)) return hexValue(first) * 16 + hexValue(second);
  if ((isAsciiBlank(first) || first == u'+') && isHexDigit(second)) return hexValue(second);
  if (isHexDigit(first) && (isAsciiBlank(second) || second == 0)) return hexValue(first);
  return std::nullopt;
}

// Example with inName: " a=b" becomes "%20a%3Db", with both the leading blank and the '=' escaped;
// units at or above 0x100 pass through unchanged.
std::u16string percentEncode(std::u16string_view text, bool inName) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Blanks at either end of a name would be lost to the reader's trimming, and a name that
    // begins as a comment or a section would not be read as a name at all. (A blank past
    // 0xFF cannot be written as %XX; no name read from a file holds one at its ends.)
    const bool edgeBlank = inName && (i == 0 || i == text.size() - 1) && c < 0x100 && isBlank(c);
    const bool lineStart = inName && i == 0 && (c == u';' || c == u'#' || c == u'[');
    if (needsPercent(c, inName) || edgeBlank || lineStart) {
      out += u'%';
      appendHex(out, c, true);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::u16string> percentDecode(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more units after it, so a trailing "%" or "%4" makes the text damaged.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto code = hexPair(text[i + 1], text[i + 2]);
    if (!code) return std::nullopt;
    // A decoded unit is always below 0x100; anything above that came in literally.
    out += static_cast<char16_t>(*code);
    i += 2;
  }
  return out;
}

// Controls without a short escape, and DEL, become lowercase \xhh; 0x01 gives "\x01". Every other
// unit, including non-ASCII, is copied as it is.
std::u16string quote(std::u16string_view text) {
  std::u16string out = u"\"";
  for (const char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += u"\\x";
          appendHex(out, c, false);
        } else {
          out += c;
        }
    }
  }
  return out + u'"';
}

std::optional<std::u16string> unquote(std::u16string_view text) {
  // Only the closing quote is checked here; parseValue calls this only when the first unit is '"'.
  // The text "\"\"" yields an empty string.
  if (text.size() < 2 || text.back() != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = 1; i < text.size() - 1; ++i) {
    const char16_t c = text[i];
    if (c == u'"') return std::nullopt;  // a quote inside must be escaped
    if (c != u'\\') {
      out += c;
      continue;
    }
    // A backslash right before the closing quote has nothing to escape.
    if (++i >= text.size() - 1) return std::nullopt;
    switch (text[i]) {
      case u'\\': out += u'\\'; break;
      case u'"': out += u'"'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'x': {
        // Both hex units must lie before the closing quote. In "\"\x41\"" the 'x' sits at 2; 2 + 2
        // = 4 is below 5, so 0x41 is produced.
        if (i + 2 >= text.size() - 1) return std::nullopt;
        const auto code = hexPair(text[i + 1], text[i + 2]);
        if (!code) return std::nullopt;
        out += static_cast<char16_t>(*code);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<Value> parseValue(std::u16string_view raw) {
  Value v;
  if (!raw.empty() && raw.front() == u'"') {
    auto text = unquote(raw);
    if (!text) return std::nullopt;  // broken quoting: damaged
    v.kind = Value::Kind::Text;
    v.text = std::move(*text);
    return v;
  }
  // An optional leading '-' followed by at least one digit. "-" alone, "+5" and the empty text
  // fall to the Other case.
  const std::size_t start = !raw.empty() && raw.front() == u'-' ? 1 : 0;
  bool allDigits = raw.size() > start;
  for (std::size_t i = start; i < raw.size(); ++i) allDigits = allDigits && raw[i] >= u'0' && raw[i] <= u'9';
  if (allDigits) {
    const std::string ascii(raw.begin(), raw.end());  // digits and a sign: ASCII alone
    std::int32_t n = 0;
    const auto [end, err] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), n);
    // Out-of-range numbers fail here, so "2147483648" is kept as Other text, while "-2147483648"
    // fits.
    if (err == std::errc{} && end == ascii.data() + ascii.size()) {
      v.kind = Value::Kind::Integer;
      v.number = n;
      return v;
    }
  }
  v.kind = Value::Kind::Other;  // no known kind: kept as it stands
  v.text = std::u16string(raw);
  return v;
}

std::optional<std::vector<Entry>> parse(std::u16string_view text) {
  std::vector<Entry> entries;
  std::u16string section;
  // Running up to size() inclusive handles a last line with no '\n', and lets empty text yield an
  // empty list.
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t to = text.find(u'\n', from);
    if (to == std::u16string_view::npos) to = text.size();
    const std::u16string_view line = trimmed(text.substr(from, to - from));
    from = to + 1;
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      // The inner part is not trimmed, and "[]" clears the section, so later names stand alone.
      if (line.back() != u']' || line.size() < 2) return std::nullopt;
      auto name = percentDecode(line.substr(1, line.size() - 2));
      if (!name) return std::nullopt;
      section = std::move(*name);
      continue;
    }
    const std::size_t eq = line.find(u'=');
    // The split is at the first '=', so a value may hold '=' but a name must have it encoded.
    if (eq == 0 || eq == std::u16string_view::npos) return std::nullopt;
    auto name = percentDecode(trimmed(line.substr(0, eq)));
    // A '/' would break the "section/name" key, even when it was decoded from %2F.
    if (!name || name->empty() || name->find(u'/') != std::u16string::npos) return std::nullopt;
    auto value = parseValue(trimmed(line.substr(eq + 1)));
    if (!value) return std::nullopt;
    // Repeated keys are all kept, in file order.
    entries.push_back({section.empty() ? std::move(*name) : section + u'/' + *name, std::move(*value)});
  }
  return entries;
}

}  // namespace quillet::app::ini
