// The window's choices in the registry: the kinds the values are written as, what reads as
// missing, and the earlier version's key an upgrade starts from. Each case has a key of its own
// under HKEY_CURRENT_USER (TestKey), given to the store as its root.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "tests/win32/test_keys.h"

namespace quillet::app {
namespace {

using testing::TestKey;

// The caption the store saves under; the tests find its values at
// <root>\Korvale\Tessaly\<caption>.
const QString kCaption = QStringLiteral("Quillet v0.3 by korvale.test");

// type stays REG_NONE when the value is missing or unreadable; text is filled only for REG_SZ and
// number only for REG_DWORD.
struct RegValue {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

// The value as Windows holds it, read without Qt.
RegValue readValue(const std::wstring& key, const wchar_t* name) {
  RegValue v;
  BYTE data[512] = {};
  DWORD size = sizeof data;
  // RRF_RT_ANY accepts any kind and RRF_NOEXPAND keeps REG_EXPAND_SZ unexpanded; a missing value
  // or one over 512 bytes returns a default RegValue.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &v.type, data, &size) !=
      ERROR_SUCCESS)
    return {};
  if (v.type == REG_SZ) v.text = reinterpret_cast<const wchar_t*>(data);
  if (v.type == REG_DWORD) v.number = *reinterpret_cast<const DWORD*>(data);
  return v;
}

// Values written straight into the registry, as an older version or another program would.
void setText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  // RegSetKeyValueW creates the key if it is missing; the size counts the terminating null, so
  // "COM1" is 5 wchar_t, 10 bytes.
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}
void setNumber(const std::wstring& key, const wchar_t* name, DWORD n) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &n, sizeof n);
}

std::wstring captionKey(const TestKey& root, const std::wstring& caption) {
  return root.path() + L"\\Korvale\\Tessaly\\" + caption;
}

// Every field is set, so the round trip compares them all, and remotePorts holds a newline so a
// multi-line text must survive too.
SavedChoices allChoices() {
  SavedChoices c;
  c.comPort = QStringLiteral("COM7");
  c.baudrate = 2;
  c.eeFamily = 1;
  c.eeModel = 5;
  c.debugMode = 0;
  c.top = 120;
  c.left = 340;
  c.minimized = 1;
  c.remotePorts = QStringLiteral("rfc2217://bench-pi:4001\nrfc2217://lab:7000");
  return c;
}

TEST(SettingsRegistry, ValuesLandUnderTheCaptionAsTextsAndDwordsAndComeBack) {
  TestKey root("Root");
  const SettingsStore store(QString::fromStdString(root.name()));
  ASSERT_TRUE(store.save(kCaption, allChoices()));

  const std::wstring key = captionKey(root, L"Quillet v0.3 by korvale.test");
  const RegValue port = readValue(key, L"Com port");
  EXPECT_EQ(port.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(port.text, L"COM7");
  struct Number {
    const wchar_t* name;
    DWORD value;
  };
  for (const Number& n : {Number{L"Baudrate", 2}, Number{L"EE family", 1}, Number{L"EE model", 5},
                          Number{L"Debug mode", 0}, Number{L"Top", 120}, Number{L"Left", 340},
                          Number{L"Minimized", 1}}) {
    const RegValue v = readValue(key, n.name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD)) << std::string(n.name, n.name + wcslen(n.name));
    EXPECT_EQ(v.number, n.value) << std::string(n.name, n.name + wcslen(n.name));
  }
  EXPECT_EQ(store.load(kCaption), allChoices());
}

// Only wrong-kind values are written: the text Baudrate and the numeric Com port read as missing,
// while Top at 55 still loads, so one bad value spoils none of the others.
TEST(SettingsRegistry, AValueOfAnotherKindReadsAsMissing) {
  TestKey root("Root");
  const SettingsStore store(QString::fromStdString(root.name()));
  const std::wstring key = captionKey(root, L"Quillet v0.3 by korvale.test");
  setText(key, L"Baudrate", L"2");  // a number written as text
  setNumber(key, L"Com port", 3);   // a port name written as a number
  setNumber(key, L"Top", 55);
  const SavedChoices got = store.load(kCaption);
  EXPECT_FALSE(got.baudrate.has_value());
  EXPECT_FALSE(got.comPort.has_value());
  EXPECT_EQ(got.top, 55);
}

// Keys for v0.1, v0.2 and v0.9 exist and kCaption is v0.3: load takes v0.2, the newest below it;
// save then writes under v0.3 and leaves v0.2's COM2 untouched.
TEST(SettingsRegistry, AnUpgradeReadsTheNewestEarlierVersionAndSavesUnderItsOwnCaption) {
  TestKey root("Root");
  const SettingsStore store(QString::fromStdString(root.name()));
  setText(captionKey(root, L"Quillet v0.1 by korvale.test"), L"Com port", L"COM1");
  setText(captionKey(root, L"Quillet v0.2 by korvale.test"), L"Com port", L"COM2");
  setText(captionKey(root, L"Quillet v0.9 by korvale.test"), L"Com port", L"COM9");  // newer: not ours
  EXPECT_EQ(store.load(kCaption).comPort, QStringLiteral("COM2"));

  SavedChoices mine;
  mine.comPort = QStringLiteral("COM4");
  ASSERT_TRUE(store.save(kCaption, mine));
  EXPECT_EQ(store.load(kCaption).comPort, QStringLiteral("COM4"));
  EXPECT_EQ(readValue(captionKey(root, L"Quillet v0.2 by korvale.test"), L"Com port").text, L"COM2");
}

// '/', '\' and '%' are written percent-escaped (%2F, %5C, %25), so the caption is one key name and
// not nested keys.
TEST(SettingsRegistry, ACaptionWithSlashesStaysOneKeyLevel) {
  TestKey root("Root");
  const SettingsStore store(QString::fromStdString(root.name()));
  SavedChoices c;
  c.top = 9;
  ASSERT_TRUE(store.save(QStringLiteral("Quillet v0.3 a/b\\c 100%"), c));
  const RegValue v = readValue(captionKey(root, L"Quillet v0.3 a%2Fb%5Cc 100%25"), L"Top");
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(v.number, 9u);
}

}  // namespace
}  // namespace quillet::app
