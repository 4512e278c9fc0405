/*
 * Converts text between UTF-8 and UTF-16, each with two calls: the first measures the output
 * length, the second fills a buffer of that length. An empty result stands for both empty input
 * and a failed conversion. systemMessage turns an error code into text without trailing line
 * breaks, spaces or periods.
 */
#include "files/win32/win32_text.h"

namespace quillet::win32 {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int inLen = static_cast<int>(utf8.size());
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail with 0, so widen returns empty, which widePath
  // reports as an invalid name.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int inLen = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, out.data(), n, nullptr, nullptr);
  return out;
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring msg = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // The caller ends the sentence itself.
  while (!msg.empty() && (msg.back() == L'\r' || msg.back() == L'\n' || msg.back() == L' ' || msg.back() == L'.'))
    msg.pop_back();
  // Used when the system has no text for the code or only trimmed characters remained, e.g.
  // "System error 12345".
  if (msg.empty()) return "System error " + std::to_string(code);
  return narrow(msg);
}

}  // namespace quillet::win32
