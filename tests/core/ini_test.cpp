/*
 * Tests the INI reader and writer. IniReadText and IniWriteText work on file contents in memory,
 * taking section, key and value as GBK bytes, and IniRead and IniWrite apply the same logic to a
 * file at a GBK path. Table tests fix the parsing rules: ASCII case folding, trimming, quotes,
 * line endings, NUL, double-byte trail bytes and the length cut. Further tests show that writes
 * keep every other byte, refuse what could not be read back, and keep files that start with a byte
 * order mark in their own encoding. A seeded random test checks that any write reads back and
 * changes one stretch of the file only.
 */
#include "core/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/file_io.h"
#include "core/text.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Turns the UTF-8 literals in this source into the GBK bytes that the INI functions compare.
std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The rows show several rules at once. The first matching section and the first matching key win,
// and later duplicates are ignored. A '[' line without ']' is an ordinary entry. The default loses
// trailing blanks but keeps leading ones, while a present empty value beats the default.
TEST(IniRead, Table) {
  // A double-byte character whose trail byte is 'a' (0x61) and one whose trail is ']'.
  const std::string trail_a = "\x81\x61";
  // Same lead byte, but with trail 0x41, the upper-case partner of 0x61; the "trail byte not
  // folded" rows show that case folding skips trail bytes.
  const std::string trail_A = "\x81\x41";
  const std::string trail_bracket = "\x81\x5D";
  struct Case {
    const char* name;
    std::string content, section, key, def, expected;
  } cases[] = {
      {"plain", "[s]\r\nk=v\r\n", "s", "k", "d", "v"},
      {"missing key", "[s]\r\nk=v\r\n", "s", "x", "d", "d"},
      {"missing section", "[s]\r\nk=v\r\n", "t", "k", "d", "d"},
      {"empty file", "", "s", "k", "d", "d"},
      {"empty value is not the default", "[s]\r\nk=\r\n", "s", "k", "d", ""},
      {"key without '=' gives the default", "[s]\r\nk\r\n", "s", "k", "d", "d"},
      {"section case", "[Picture]\r\nk=v\r\n", "pICTURE", "k", "d", "v"},
      {"key case", "[s]\r\nKey=v\r\n", "s", "kEY", "d", "v"},
      {"blanks trimmed", "  [ s ]  \r\n \t k \t= \t v w \t\r\n", "s", "k", "d", "v w"},
      {"query trimmed", "[s]\r\nk=v\r\n", " s\t", "\tk ", "d", "v"},
      {"double quotes", "[s]\r\nk=\"a b \"\r\n", "s", "k", "d", "a b "},
      {"single quotes", "[s]\r\nk='x'\r\n", "s", "k", "d", "x"},
      {"unmatched quote kept", "[s]\r\nk=\"x'\r\n", "s", "k", "d", "\"x'"},
      {"lone quote kept", "[s]\r\nk=\"\r\n", "s", "k", "d", "\""},
      {"pair of quotes is empty", "[s]\r\nk=\"\"\r\n", "s", "k", "d", ""},
      {"inner quotes kept", "[s]\r\nk=a\"b\"\r\n", "s", "k", "d", "a\"b\""},
      {"first key wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "d", "1"},
      {"first section only", "[s]\r\na=1\r\n[S]\r\nk=2\r\n", "s", "k", "d", "d"},
      {"key in other section", "[t]\r\nk=1\r\n[s]\r\nj=2\r\n", "s", "k", "d", "d"},
      {"lines before any section", "k=0\r\n[s]\r\nk=1\r\n", "s", "k", "d", "1"},
      {"LF only", "[s]\nk=v\n", "s", "k", "d", "v"},
      {"CR only", "[s]\rk=v\r", "s", "k", "d", "v"},
      {"no final line break", "[s]\r\nk=v", "s", "k", "d", "v"},
      {"value keeps '='", "[s]\r\nk=a=b\r\n", "s", "k", "d", "a=b"},
      {"comment is not special", "[s]\r\nk=1 ;c\r\n", "s", "k", "d", "1 ;c"},
      {"NUL ends the value", std::string("[s]\r\nk=ab\0cd\r\n", 13), "s", "k", "d", "ab"},
      {"NUL ends the key", std::string("[s]\r\nk\0x=1\r\n", 12), "s", "k", "d", "1"},
      {"header text after ']' ignored", "[s] tail\r\nk=v\r\n", "s", "k", "d", "v"},
      {"last ']' closes the header", "[a]b]\r\nk=v\r\n", "a]b", "k", "d", "v"},
      {"'[' without ']' is an entry", "[s]\r\n[k=v\r\n", "s", "[k", "d", "v"},
      {"empty section query", "k=1\r\n", "", "k", "d", "d"},
      {"empty key query", "[s]\r\n=1\r\n", "s", "", "d", "d"},
      {"default loses trailing spaces", "", "s", "k", "dd  ", "dd"},
      {"default keeps leading spaces", "", "s", "k", "  d", "  d"},
      {"GBK names", G("[窗口位置]\r\nX坐标=500\r\n"), G("窗口位置"), G("X坐标"), "", "500"},
      {"GBK names, ASCII case folded", G("[窗口位置]\r\nX坐标=500\r\n"), G("窗口位置"), G("x坐标"),
       "", "500"},
      {"GBK value", G("[s]\r\nk=启用\r\n"), "s", "k", "", G("启用")},
      {"trail byte not folded", "[" + trail_a + "]\r\nk=v\r\n", trail_A, "k", "d", "d"},
      {"trail byte matched exactly", "[" + trail_a + "]\r\nk=v\r\n", trail_a, "k", "d", "v"},
      {"trail byte ']' does not close", "[" + trail_bracket + "\r\nk=v\r\n", "\x81", "k", "d", "d"},
      {"trail byte ']' inside a name", "[" + trail_bracket + "]\r\nk=v\r\n", trail_bracket, "k",
       "d", "v"},
      {"hostile: no '=' anywhere", Repeat("garbage ", 2000) + "\r\n[s]\r\nk\r\n", "s", "k", "d",
       "d"},
      {"hostile: 10 KB line before the key", "[s]\r\nx=" + Repeat("y", 10240) + "\r\nk=v\r\n", "s",
       "k", "d", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gives a whole file text and a query; on a failure the trace names the row.
    EXPECT_EQ(IniReadText(c.content, c.section, c.key, c.def), c.expected);
  }
}

// The expected cut, worked out independently: whole characters while they fit in 10239 bytes.
std::string CutForBuffer(const std::string& s) {
  size_t n = 0;
  while (n < s.size()) {
    // Treats any byte of 0x81 or above as the lead of a two-byte character, so a character is
    // never split. For example, "a" followed by 6000 two-byte characters stops at 1 + 2 * 5119 =
    // 10239 bytes. 6000 two-byte characters alone stop at 10238 bytes, because one more would make
    // 10240.
    size_t len = static_cast<unsigned char>(s[n]) >= 0x81 ? 2 : 1;
    if (n + len > 10239) break;
    n += len;
  }
  return s.substr(0, n);
}

// Values longer than 10239 bytes come back cut to whole characters, and the quotes of a value in
// the file are removed before the cut.
TEST(IniRead, LongValuesAreCutAsTheProfileApiCutsThem) {
  const std::string wide = G("中");  // two bytes
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  } cases[] = {
      {"fits exactly", Repeat("a", 10239), Repeat("a", 10239)},
      {"one byte over", Repeat("a", 10240), Repeat("a", 10239)},
      {"far over", Repeat("a", 50000), Repeat("a", 10239)},
      {"double-byte char ends at the limit", "a" + Repeat(wide, 6000), "a" + Repeat(wide, 5119)},
      {"double-byte char would be split", Repeat(wide, 6000), Repeat(wide, 5119)},
      {"quotes stripped before the cut", "\"" + Repeat("a", 10239) + "\"", Repeat("a", 10239)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value is wrapped in a one-key file so that only its length and characters vary.
    std::string got = IniReadText("[s]\r\nk=" + c.value + "\r\n", "s", "k", "");
    // The size is compared first, and EXPECT_TRUE is used for the content, so a failure reports a
    // length instead of printing tens of kilobytes.
    EXPECT_EQ(got.size(), c.expected.size());
    EXPECT_TRUE(got == c.expected);
    // The default is cut the same way but keeps its quotes.
    std::string from_default = IniReadText("", "s", "k", c.value);
    // On a failure, the streamed size shows how far the cut of the default was off.
    EXPECT_TRUE(from_default == CutForBuffer(c.value)) << from_default.size();
  }
}

// A replacement keeps the key's spelling and its line ending. A new key goes right after the
// section's last non-blank line, and a new section is added at the end with CRLF. Names are
// trimmed on both sides, but the value only loses its leading blanks (" v " is written as "v ").
TEST(IniWrite, Table) {
  struct Case {
    const char* name;
    std::string before, section, key, value, after;
  } cases[] = {
      {"new file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"replace value", "[s]\r\nk=old\r\n", "s", "k", "new", "[s]\r\nk=new\r\n"},
      {"replace keeps the key's spelling", "[s]\r\n  Key = old  \r\n", "s", "KEY", "1",
       "[s]\r\nKey=1\r\n"},
      {"replace keeps an LF ending", "[s]\nk=1\nz=2\n", "s", "k", "3", "[s]\nk=3\nz=2\n"},
      {"replace on a last line without break", "[s]\r\nk=1", "s", "k", "2", "[s]\r\nk=2"},
      {"key without '=' gets a value", "[s]\r\nk\r\n", "s", "k", "1", "[s]\r\nk=1\r\n"},
      {"new key after the section's last line", "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v",
       "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n"},
      {"new key in an empty section", "[s]\r\n[t]\r\n", "s", "k", "v", "[s]\r\nk=v\r\n[t]\r\n"},
      {"new key at the end without break", "[s]\r\na=1", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n"},
      {"new key after a header without break", "[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"new section after a last line without break", "a=1", "s", "k", "v",
       "a=1\r\n[s]\r\nk=v\r\n"},
      {"new section keeps comments and blanks", "; note\r\n\r\n[t]\r\nb=2\r\n\r\n", "s", "k", "v",
       "; note\r\n\r\n[t]\r\nb=2\r\n\r\n[s]\r\nk=v\r\n"},
      {"names written trimmed", "", " s ", "\tk ", " v ", "[s]\r\nk=v \r\n"},
      {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
      {"first of two sections", "[s]\r\na=1\r\n[S]\r\nk=2\r\n", "s", "k", "v",
       "[s]\r\na=1\r\nk=v\r\n[S]\r\nk=2\r\n"},
      {"first of two keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "K", "3", "[s]\r\nk=3\r\nk=2\r\n"},
      {"NUL bytes elsewhere kept", std::string("\0x\r\n[s]\r\nk=1\r\n", 14), "s", "k", "2",
       std::string("\0x\r\n[s]\r\nk=2\r\n", 14)},
      {"GBK", "", G("窗口位置"), G("X坐标"), "500", G("[窗口位置]\r\nX坐标=500\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means the write was refused; every row here must be accepted.
    std::optional<std::string> after = IniWriteText(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
  }
}

// The rejected inputs cover line breaks or NUL anywhere, '=' in the key, a key in header form, a
// name that is empty after trimming, and a section that ends in a lone lead byte.
TEST(IniWrite, RefusesWhatCouldNotBeReadBack) {
  struct Case {
    const char* name;
    std::string section, key, value;
  } cases[] = {
      {"line break in value", "s", "k", "a\r\n[t]"},
      {"LF in key", "s", "k\nx", "v"},
      {"CR in section", "s\r", "k", "v"},
      {"NUL in value", "s", "k", std::string("a\0b", 3)},
      {"'=' in key", "s", "a=b", "v"},
      {"key looks like a header", "s", "[k]", "v"},
      {"empty key", "s", "  ", "v"},
      {"empty section", "", "k", "v"},
      {"section ends in a lone lead byte, which would take the ']'", "s\xC3", "k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use the same valid file, so only the section, key or value can cause the refusal.
    EXPECT_FALSE(IniWriteText("[s]\r\nk=1\r\n", c.section, c.key, c.value).has_value());
  }
}

// A UTF-16 file takes names and values through UTF-16. Bytes that are no GBK convert as the
// platform converts them: they come back when the conversion carries them there and back
// (code page 936 keeps 0xFF as a private-use character; iconv has no character for it), and
// the write is refused otherwise.
TEST(IniUtf16, WrittenBytesComeBackOrAreRefused) {
  // A UTF-16LE file with its mark, holding only the "[s]" header line; the explicit length keeps
  // the NUL high bytes.
  const std::string utf16("\xFF\xFE[\0s\0]\0\r\0\n\0", 12);
#ifdef _WIN32
  constexpr bool kFfComesBack = true;
#else
  constexpr bool kFfComesBack = false;
#endif
  struct Case {
    std::string key, value;
    bool comes_back;
  } cases[] = {
      {"k\xFF\xFF", "v", kFfComesBack},
      {"k", "v\xFF", kFfComesBack},
      {"k\x81", "v", false},  // a lead byte without its trail byte
      {"k", "\xD6\xD0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    std::optional<std::string> after = IniWriteText(utf16, "s", c.key, c.value);
    // A refused write returns no text. An accepted write must give back exactly the GBK bytes that
    // went in when read with a different default.
    ASSERT_EQ(after.has_value(), c.comes_back);
    if (c.comes_back) {
      EXPECT_EQ(IniReadText(*after, "s", c.key, "default"), c.value);
    }
  }
}

// Writes build one file step by step. Rewriting X replaces the line in place, and "picture" finds
// the "[Picture]" header case-insensitively, so key 2 goes there and the header keeps its first
// spelling.
TEST(IniWrite, ReadsBackWhatItWrote) {
  std::string text;
  struct Write {
    std::string section, key, value;
  } writes[] = {
      {G("窗口位置"), G("X坐标"), "500"},     {G("窗口位置"), G("Y坐标"), "1500"},
      {G("设置"), G("发送规则"), "2"},        {G("窗口位置"), G("X坐标"), "-30"},
      {"Picture", "1", G("C:\\数据\\1.PNG")}, {"picture", "2", ""},
  };
  for (const Write& w : writes) {
    std::optional<std::string> next = IniWriteText(text, w.section, w.key, w.value);
    ASSERT_TRUE(next.has_value());
    text = *next;
  }
  EXPECT_EQ(text, G("[窗口位置]\r\nX坐标=-30\r\nY坐标=1500\r\n[设置]\r\n发送规则=2\r\n"
                    "[Picture]\r\n1=C:\\数据\\1.PNG\r\n2=\r\n"));
  // Lookups with a different case and an empty present value are read back from the final text.
  EXPECT_EQ(IniReadText(text, G("窗口位置"), G("X坐标"), ""), "-30");
  EXPECT_EQ(IniReadText(text, "PICTURE", "1", ""), G("C:\\数据\\1.PNG"));
  EXPECT_EQ(IniReadText(text, "Picture", "2", "d"), "");
}

// Writes code units low byte first after the little-endian mark, so a surrogate pair passes
// through as two units and an unpaired one is kept as it is.
std::string Utf16File(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(IniUtf16, ReadAndWrittenAsWindowsDoes) {
  const std::string file = Utf16File(u"[\u7A97\u53E3\u4F4D\u7F6E]\r\nX\u5750\u6807=500\r\n");
  // The file is UTF-16 while the query is GBK, so a match shows that names are converted before
  // they are compared.
  EXPECT_EQ(IniReadText(file, G("窗口位置"), G("X坐标"), ""), "500");
  std::optional<std::string> after = IniWriteText(file, G("窗口位置"), G("Y坐标"), "1500");
  ASSERT_TRUE(after.has_value());
  // The added line is written in UTF-16LE with the mark and CRLF, next to the existing key.
  EXPECT_EQ(*after, Utf16File(u"[\u7A97\u53E3\u4F4D\u7F6E]\r\nX\u5750\u6807=500\r\n"
                              u"Y\u5750\u6807=1500\r\n"));
}

// The same text as each file encoding that carries a byte order mark.
struct MarkedEncoding {
  const char* name;
  // Builds the whole file's bytes, mark included, from UTF-16 text.
  std::string (*file)(std::u16string_view text);
};
const MarkedEncoding kMarkedEncodings[] = {
    {"UTF-16LE", Utf16File},
    {"UTF-16BE",
     [](std::u16string_view text) {
       // Big-endian: the mark comes first, then each code unit high byte first.
       std::string out = "\xFE\xFF";
       for (char16_t c : text) {
         out += static_cast<char>(c >> 8);
         out += static_cast<char>(c & 0xFF);
       }
       return out;
     }},
    {"UTF-8", [](std::u16string_view text) { return "\xEF\xBB\xBF" + Utf16ToUtf8(text); }},
};

// The mark never sticks to the first section's name (Windows itself misses a section header
// right after a UTF-8 mark and then appends a second section of the same name), and a write
// keeps the file in its encoding with its mark.
TEST(IniMarkedEncodings, FirstSectionFoundAndWrittenInTheFilesOwnEncoding) {
  for (const MarkedEncoding& e : kMarkedEncodings) {
    SCOPED_TRACE(e.name);
    const std::string file = e.file(u"[\u8BBE\u7F6E]\r\n\u53D1\u9001\u89C4\u5219=2\r\n");
    EXPECT_EQ(IniReadText(file, G("设置"), G("发送规则"), "0"), "2");
    std::optional<std::string> replaced = IniWriteText(file, G("设置"), G("发送规则"), "1");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, e.file(u"[\u8BBE\u7F6E]\r\n\u53D1\u9001\u89C4\u5219=1\r\n"));
    // The new section is appended at the end in the same encoding, and the mark is not repeated.
    std::optional<std::string> added = IniWriteText(*replaced, G("字体大小"), G("字体大小"), "3");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, e.file(u"[\u8BBE\u7F6E]\r\n\u53D1\u9001\u89C4\u5219=1\r\n"
                             u"[\u5B57\u4F53\u5927\u5C0F]\r\n\u5B57\u4F53\u5927\u5C0F=3\r\n"));
    EXPECT_EQ(IniReadText(*added, G("字体大小"), G("字体大小"), ""), "3");
  }
}

TEST(IniMarkedEncodings, NotWrittenWhenTheFileHoldsWhatCannotComeBack) {
  // Every character comes back (an emoji through GB18030's four bytes); bytes that are no text
  // of the encoding would be lost.
  for (const MarkedEncoding& e : kMarkedEncodings) {
    SCOPED_TRACE(e.name);
    // The comment line holds characters beyond plain ASCII, which the write must carry through
    // unchanged.
    const std::string file = e.file(u"; caf\u00E9 \U0001F600\r\n[s]\r\nk=1\r\n");
    EXPECT_EQ(IniReadText(file, "s", "k", ""), "1");
    // The optional is compared with a string directly; a refused write (nullopt) compares unequal
    // and fails.
    EXPECT_EQ(IniWriteText(file, "s", "k", "2"),
              e.file(u"; caf\u00E9 \U0001F600\r\n[s]\r\nk=2\r\n"));
  }
  // A lone 0xC3 is not valid UTF-8. It does not stop reading, but a write would lose it, so the
  // write is refused.
  std::string bad_utf8 = "\xEF\xBB\xBF[s]\r\nk=1\r\n; \xC3\r\n";
  EXPECT_EQ(IniReadText(bad_utf8, "s", "k", ""), "1");
  EXPECT_FALSE(IniWriteText(bad_utf8, "s", "k", "2").has_value());
}

TEST(IniGbk, ACharacterOutsideGbkIsRefusedNotWritten) {
  // A GBK file stays GBK: GB18030's four bytes would read as two wrong characters elsewhere.
  const std::string file = "[s]\r\nk=1\r\n";
  // Both strings lie outside GBK; each one is refused both as a value and as a section name.
  for (const char* utf8 : {"T:\\\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80"}) {
    EXPECT_FALSE(IniWriteText(file, "s", "k", Utf8ToGbk(utf8)).has_value());
    EXPECT_FALSE(IniWriteText(file, Utf8ToGbk(utf8), "k", "1").has_value());
  }
  // A value that is entirely GBK is still written as it is.
  EXPECT_EQ(IniWriteText(file, "s", "k", G("团队")), "[s]\r\nk=" + G("团队") + "\r\n");
}

TEST(IniUtf16, NotWrittenWhenTheTextWouldLoseCharacters) {
  // Half of a surrogate pair is no character: reading works, writing would lose it.
  const std::string file = Utf16File(u"; caf\u00E9 \xD83D\r\n[s]\r\nk=1\r\n");
  EXPECT_EQ(IniReadText(file, "s", "k", ""), "1");
  EXPECT_FALSE(IniWriteText(file, "s", "k", "2").has_value());
  // An odd byte after the mark is not a whole code unit, so writing is refused here too.
  EXPECT_FALSE(IniWriteText(Utf16File(u"[s]\r\n") + "x", "s", "k", "2").has_value());
}

// Hostile content: random lines made of the bytes that matter to the parser. Whatever the
// file holds, a write must read back and change one stretch of the file only.
TEST(IniWrite, HostileContentReadsBackAndChangesOneStretch) {
  // The explicit length 20 keeps the embedded NUL in the alphabet.
  const std::string alphabet = std::string("[]= \t\r\n\0;\"'sSkK\x81\x5D\x61\xFE", 20);
  const std::string sections[] = {"s", "S", "\x81\x5D", "k"};
  const std::string keys[] = {"k", "K", "s", "\x81\x61", ";"};
  const std::string values[] = {"", "1", "v w", std::string(300, 'x'), "\xD6\xD0"};
  // The fixed seed makes every round repeatable, so the round number in the trace is enough to
  // reproduce a failure.
  std::mt19937 rng(20240501);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    // Contents of 0 to 119 bytes, which includes the empty file.
    size_t length = rng() % 120;
    for (size_t i = 0; i < length; ++i) content += alphabet[rng() % alphabet.size()];
    const std::string& section = sections[rng() % 4];
    const std::string& key = keys[rng() % 5];
    const std::string& value = values[rng() % 5];
    SCOPED_TRACE(testing::Message() << "round " << round);

    std::optional<std::string> after = IniWriteText(content, section, key, value);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(IniReadText(*after, section, key, "default"), value);
    // Finds the longest common prefix and then the longest common suffix. The suffix is limited to
    // what is left after the prefix, so the two never overlap.
    size_t prefix = 0;
    while (prefix < content.size() && prefix < after->size() &&
           content[prefix] == (*after)[prefix]) {
      ++prefix;
    }
    size_t suffix = 0;
    while (suffix < content.size() - prefix && suffix < after->size() - prefix &&
           content[content.size() - 1 - suffix] == (*after)[after->size() - 1 - suffix]) {
      ++suffix;
    }
    // Only the replaced line may go; the rest of the file stays byte for byte.
    std::string removed = content.substr(prefix, content.size() - prefix - suffix);
    EXPECT_EQ(removed.find_first_of("\r\n"), std::string::npos) << removed;
    // Reading any key never fails, whatever the content.
    IniReadText(content, section, key, "d");
  }
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mv_ini_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins the GBK folder, a slash and the GBK name into the path form the INI file functions take.
  std::string Path(const char* utf8_name) const {
    return NativePathToGbk(dir_) + G("/") + G(utf8_name);
  }
  // Reads the whole file in binary, so line endings and NUL bytes come back exactly as stored.
  static std::string Content(const std::string& gbk_path) {
    std::ifstream in(GbkToNativePath(gbk_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const std::string& gbk_path, const std::string& bytes) {
    std::ofstream(GbkToNativePath(gbk_path), std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// Reading a missing file does not create it; the first write does. No temporary file named by
// TempPathBeside is left after the writes.
TEST_F(IniFileTest, MissingFileGivesTheDefaultAndTheFirstWriteCreatesIt) {
  const std::string path = Path("Mv.ini");
  EXPECT_EQ(IniRead(path, "s", "k", G("启用")), G("启用"));
  EXPECT_FALSE(fs::exists(GbkToNativePath(path)));
  ASSERT_TRUE(IniWrite(path, G("窗口位置"), G("X坐标"), "500"));
  ASSERT_TRUE(IniWrite(path, G("窗口位置"), G("Y坐标"), "1500"));
  EXPECT_EQ(Content(path), G("[窗口位置]\r\nX坐标=500\r\nY坐标=1500\r\n"));
  EXPECT_EQ(IniRead(path, G("窗口位置"), G("Y坐标"), ""), "1500");
  EXPECT_FALSE(fs::exists(GbkToNativePath(TempPathBeside(path))));
}

TEST_F(IniFileTest, ChinesePathWorks) {
  const std::string path = Path("数据 目录.ini");
  ASSERT_TRUE(IniWrite(path, "Picture", "1", "x"));
  EXPECT_EQ(IniRead(path, "Picture", "1", ""), "x");
  // Checks that the file exists under its real Unicode name, built from a UTF-8 literal.
  EXPECT_TRUE(fs::exists(dir_ / fs::path(u8"数据 目录.ini")));
}

// The file mixes LF and CRLF, contains a 10 KB line and a last line without a break. The write
// matches "S"/"K" case-insensitively and changes only "k=1".
TEST_F(IniFileTest, WriteKeepsEveryOtherByte) {
  const std::string path = Path("Mv.ini");
  const std::string before = std::string("; hand-edited\n[s]\r\nk=1\r\n\x81\x40 junk\n") +
                             Repeat("z", 10240) + "\n[t]\nno equals here";
  Put(path, before);
  ASSERT_TRUE(IniWrite(path, "S", "K", "2"));
  std::string expected = before;
  expected.replace(expected.find("k=1"), 3, "k=2");
  EXPECT_EQ(Content(path), expected);
  ASSERT_TRUE(IniWrite(path, "t", "new", "v"));
  // Because [t]'s last line has no break, CRLF is added before the new line.
  EXPECT_EQ(Content(path), expected + "\r\nnew=v\r\n");
}

TEST_F(IniFileTest, FailedWritesLeaveTheFileAlone) {
  const std::string path = Path("Mv.ini");
  Put(path, "[s]\r\nk=1\r\n");
  // A refused value leaves the existing file byte for byte unchanged.
  EXPECT_FALSE(IniWrite(path, "s", "k", "bad\r\nvalue"));
  EXPECT_EQ(Content(path), "[s]\r\nk=1\r\n");

  // A folder where the file should be: nothing readable, nothing replaced.
  const std::string folder = Path("Folder.ini");
  fs::create_directory(GbkToNativePath(folder));
  EXPECT_EQ(IniRead(folder, "s", "k", "d"), "d");
  EXPECT_FALSE(IniWrite(folder, "s", "k", "v"));
  EXPECT_TRUE(fs::is_directory(GbkToNativePath(folder)));
  EXPECT_FALSE(fs::exists(GbkToNativePath(TempPathBeside(folder))));

  // A missing parent folder is not created.
  const std::string orphan = Path("no such folder/Mv.ini");
  EXPECT_FALSE(IniWrite(orphan, "s", "k", "v"));
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

// The write time is moved back an hour. Writing the value the file already holds must leave that
// time unchanged, which shows the file was not rewritten.
TEST_F(IniFileTest, UnchangedValueDoesNotRewrite) {
  const std::string path = Path("Mv.ini");
  Put(path, "[s]\r\nk=1\r\n");
  auto stamp = fs::last_write_time(GbkToNativePath(path)) - std::chrono::hours(1);
  fs::last_write_time(GbkToNativePath(path), stamp);
  ASSERT_TRUE(IniWrite(path, "s", "k", "1"));
  EXPECT_EQ(fs::last_write_time(GbkToNativePath(path)), stamp);
}

}  // namespace
}  // namespace mv
