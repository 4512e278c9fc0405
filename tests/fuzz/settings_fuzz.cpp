// The window's settings file, as text (UTF-16 units, two bytes each, little end first): any
// text reads as entries or as damaged; entries read write back, each under its section, to
// text that reads as the same entries.
#include <string>
#include <vector>

#include "app/ini_text.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  const auto entries = ini::parse(text);
  if (!entries) return 0;

  std::u16string again;
  for (const auto& e : *entries) {
    const std::size_t slash = e.key.rfind(u'/');
    const std::u16string section = slash == std::u16string::npos ? u"" : e.key.substr(0, slash);
    const std::u16string name = slash == std::u16string::npos ? e.key : e.key.substr(slash + 1);
    if (name.empty()) quillet::fuzz::broken("an entry without a name");
    again += u"[" + ini::percentEncode(section, false) + u"]\n" + ini::percentEncode(name, true) + u"=";
    switch (e.value.kind) {
      case ini::Value::Kind::Text: again += ini::quote(e.value.text); break;
      case ini::Value::Kind::Integer: {
        const std::string n = std::to_string(e.value.number);
        again += std::u16string(n.begin(), n.end());
        break;
      }
      case ini::Value::Kind::Other: again += e.value.text; break;
    }
    again += u"\n";
  }
  const auto back = ini::parse(again);
  if (!back) quillet::fuzz::broken("entries written back read as damaged");
  if (*back != *entries) quillet::fuzz::broken("entries written back read otherwise");
  return 0;
}
