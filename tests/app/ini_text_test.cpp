// The settings file's text read without Qt: blanks and hex digits read as QString read them
// when the file went through it, and the lines as the window's settings hold them.
#include <QTest>

#include "app/ini_text.h"

using namespace quillet::app;

class IniText : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A line, a name and a value are trimmed of exactly what QString::trimmed() takes away.
  void blanksAreThoseQStringTrims() {
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
      const auto c = static_cast<char16_t>(u);
      QCOMPARE(ini::isBlank(c), QChar(c).isSpace());
    }
  }

  // Two units after '%' or "\x" read as QString::toUInt(16) reads them, also where it is lenient.
  void hexPairsReadAsToUIntReadsThem() {
    std::u16string units;
    for (char16_t c = 0; c < 0x100; ++c) units += c;
    for (char16_t c : {0x1680, 0x2000, 0x2028, 0x3000, 0xD800, 0xDC00, 0xFEFF, 0xFF10, 0xFF21, 0x0660, 0xFFFF})
      units += c;
    for (const char16_t a : units) {
      for (const char16_t b : units) {
        bool ok = false;
        const QChar pair[] = {QChar(a), QChar(b)};
        const uint qt = QString(pair, 2).toUInt(&ok, 16);
        const auto ours = ini::hexPair(a, b);
        QVERIFY2(ours.has_value() == ok, qPrintable(QStringLiteral("%1 %2").arg(int(a), 4, 16).arg(int(b), 4, 16)));
        if (ok) QCOMPARE(*ours, qt);
      }
    }
  }

  // A name written reads back as itself, also where its ends would read as a blank, a comment
  // or a section; the window's own names are written as they stand.
  void namesReadBackAsWritten() {
    for (const char16_t* name : {u"Com port", u"EE model", u" x ", u"\u00A0x", u"x\u0085", u"\tx", u";x", u"#x", u"[x",
                                 u"x;#[", u"a=b", u"100%"}) {
      const auto back = ini::parse(u"[s]\n" + ini::percentEncode(name, true) + u"=1\n");
      QVERIFY2(back && back->size() == 1 && back->front().key == u"s/" + std::u16string(name),
               qPrintable(QString::fromStdU16String(name)));
    }
    QVERIFY(ini::percentEncode(u"Com port", true) == u"Com port");
    QVERIFY(ini::percentEncode(u"Remote ports", true) == u"Remote ports");
  }

  void linesReadAsEntries() {
    using V = ini::Value;
    const auto text = [](std::u16string t) { return V{V::Kind::Text, std::move(t), 0}; };
    const auto number = [](std::int32_t n) { return V{V::Kind::Integer, {}, n}; };
    const auto other = [](std::u16string t) { return V{V::Kind::Other, std::move(t), 0}; };
    const auto entries = ini::parse(
        u"; comment\r\nbefore=1\n[Korvale/Tessaly/A%2FB v0.1]\r\n  Com port = \"/dev/tty\\x55SB0\"  \n"
        u"Top=-2147483648\nLeft=2147483648\n%20odd%3D name=plain words\n\u3000Wide=\"\u3000\"\u3000\n");
    QVERIFY(entries.has_value());
    const std::vector<ini::Entry> want = {
        {u"before", number(1)},
        {u"Korvale/Tessaly/A/B v0.1/Com port", text(u"/dev/ttyUSB0")},
        {u"Korvale/Tessaly/A/B v0.1/Top", number(-2147483647 - 1)},
        {u"Korvale/Tessaly/A/B v0.1/Left", other(u"2147483648")},
        {u"Korvale/Tessaly/A/B v0.1/ odd= name", other(u"plain words")},
        {u"Korvale/Tessaly/A/B v0.1/Wide", text(u"\u3000")},
    };
    QVERIFY(*entries == want);
    // Damaged: a line of no kind, broken quoting or escapes, a name with '/' or none.
    for (const char16_t* bad : {u"just words", u"[open", u"=1", u"a/b=1", u"%2F=", u"a=\"x", u"a=\"x\"y\"",
                                u"a=\"\\q\"", u"a=\"\\x4\"", u"%4=1", u"[%zz]", u"a=\"\\\""})
      QVERIFY2(!ini::parse(bad).has_value(), qPrintable(QString::fromStdU16String(bad)));
  }
};

QTEST_GUILESS_MAIN(IniText)
#include "ini_text_test.moc"
