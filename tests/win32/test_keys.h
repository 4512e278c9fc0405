// A registry key of the test's own under HKEY_CURRENT_USER, deleted with everything below it
// at the end of the test.
#pragma once

#include <windows.h>

#include <string>

namespace quillet::testing {

// A registry key of the test's own under HKEY_CURRENT_USER, at base_\leaf_; constructing a TestKey
// only picks its name, and the key exists once create(), createParent(), setText() or setNumber()
// makes it.
class TestKey {
 public:
  // The process id keeps parallel test processes apart, and the per-process counter keeps keys in
  // one process apart: in process 4120 the second TestKey gets base "Software\QuilletTest-4120-1".
  explicit TestKey(const std::string& leaf = "SERIALCOMM")
      : base_(L"Software\\QuilletTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(counter()++)),
        leaf_(leaf) {}
  // Deletes base_ and everything under it, leaf included; the result is not checked.
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }

  // "HKEY_CURRENT_USER\Software\QuilletTest-...\<leaf>", as the watch and the list take it.
  std::string name() const { return "HKEY_CURRENT_USER\\" + narrowAscii(base_) + "\\" + leaf_; }
  // The leaf is widened one char to one wchar_t, so only an ASCII leaf comes through unchanged.
  std::wstring path() const { return base_ + L"\\" + std::wstring(leaf_.begin(), leaf_.end()); }

  // Opens the leaf, or sub below it, and closes it at once; RegCreateKeyExW makes any missing
  // levels on the way.
  void create(const std::wstring& sub = L"") const { RegCloseKey(open(sub)); }
  // Only the level above the leaf.
  void createParent() const {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegCloseKey(k);
  }
  void setText(const std::wstring& value, const std::wstring& text, const std::wstring& sub = L"") const {
    const HKEY k = open(sub);
    RegSetValueExW(k, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  void setNumber(const std::wstring& value, DWORD n) const {
    const HKEY k = open(L"");
    RegSetValueExW(k, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    RegCloseKey(k);
  }

 private:
  // A function-local static shared by every TestKey in the process, and advanced once per
  // construction.
  static int& counter() {
    static int n = 0;
    return n;
  }
  // Cuts each wchar_t to a char, which is right only for ASCII text such as base_.
  static std::string narrowAscii(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  // The caller owns the returned handle and must close it; sub, when given, is a key below the
  // leaf.
  HKEY open(const std::wstring& sub) const {
    HKEY k = nullptr;
    const std::wstring p = sub.empty() ? path() : path() + L"\\" + sub;
    RegCreateKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    return k;
  }

  std::wstring base_;
  std::string leaf_;
};

}  // namespace quillet::testing
