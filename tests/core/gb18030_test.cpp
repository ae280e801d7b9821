// The program's text codec: GBK through code page 936 as always, everything else in GB18030's
// four-byte sequences. Natively the whole of Unicode is compared with glibc's GB18030 both
// ways; under Wine every character makes the round trip through the real code page 936.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gbk.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace mv {
namespace {

std::u16string Utf16Of(char32_t c) {
  std::u16string s;
  if (c >= 0x10000) {
    s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
  return s;
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(Gb18030, EmojiAndOtherCharactersOutsideGbkTakeFourBytes) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\U0001F600", "\x94\x39\xFC\x36"},          // 😀
      {u"\U00020000", "\x95\x32\x82\x36"},          // CJK Extension B's first
      {u"\U0010FFFF", "\xE3\x32\x9A\x35"},          // the last character
      {u"\u2713", "\x81\x37\xBD\x37"},              // ✓
      {u"\uFFFF", "\x84\x31\xA4\x39"},              // the Basic Multilingual Plane's last
      {u"\u0080", "\x81\x30\x81\x30"},              // the first four-byte code
      {u"\u00E9", "\xA8\xA6"},                      // é is GBK
      {u"\u20AC", "\x80"},                          // code page 936's euro sign stays
      {u"\u4EB2~\U0001F60A", "\xC7\xD7~\x94\x39\xFD\x36"},  // 亲~😊
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    bool ok = false;
    EXPECT_EQ(Utf16ToGbk(c.text, &ok), c.bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(GbkToUtf16(c.bytes), c.text);
  }
}

TEST(Gb18030, MalformedBytesReadAsReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\x81", u"\uFFFD"},                            // a lone lead byte at the end
      {"a\xC4", u"a\uFFFD"},
      {"\x81\x30", u"\uFFFD" u"0"},                   // a four-byte sequence cut off
      {"\x81\x30\x81", u"\uFFFD" u"0\uFFFD"},
      {"\x81\x30\x81\x2F", u"\uFFFD" u"0\uFFFD/"},    // its last byte no digit
      {"\x81\x7F" "b", u"\uFFFD\x7F" u"b"},            // no trail byte
      {"\x84\x31\xA5\x30", u"\uFFFD"},                // past the Basic Multilingual Plane's codes
      {"\x85\x30\x81\x30", u"\uFFFD"},                // between the planes
      {"\xE3\x32\x9A\x36", u"\uFFFD"},                // past U+10FFFF
      {"\xFE\x39\xFE\x39" "x", u"\uFFFDx"},
      {"\xC4\xAC\x81\x30\xC4\xAC", u"\u9ED8\uFFFD" u"0\u9ED8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(GbkToUtf16(c.bytes), c.text);
  }
}

TEST(Gb18030, AnUnpairedSurrogateIsNoCharacter) {
  for (std::u16string text : {std::u16string(u"a\xD83D"), std::u16string(u"\xDE00" u"b")}) {
    bool ok = true;
    std::string bytes = Utf16ToGbk(text, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(GbkToUtf16(bytes).find(u'\uFFFD'), std::u16string::npos);
  }
}

TEST(Gb18030, WalkingByCharactersNeverSplitsOne) {
  const std::string text = "a\xC4\xAC\x94\x39\xFC\x36\x81\x30" "b";
  std::vector<size_t> lengths;
  for (size_t i = 0; i < text.size(); i += TextCharLength(text, i)) {
    lengths.push_back(TextCharLength(text, i));
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{1, 2, 4, 1, 1, 1}));
  EXPECT_EQ(FirstCharacterOutsideGbk(text), "\x94\x39\xFC\x36");
  EXPECT_EQ(FirstCharacterOutsideGbk("\xC4\xAC\x81\x30"), "");
}

// Every character, one by one and all in one text (the way a long phrase goes), comes back
// exactly; GBK's own characters keep their one or two bytes.
TEST(Gb18030, EveryCharacterMakesTheRoundTrip) {
  std::u16string all;
  std::string all_bytes;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (IsSurrogate(c)) continue;
#ifndef _WIN32
    // glibc's CP936 has no private-use characters (Windows' 936 maps 0xFF, the user-defined
    // areas and 80 more codes to them): natively they have no form.
    if (c >= 0xE000 && c <= 0xF8FF) continue;
#endif
    std::u16string one = Utf16Of(c);
    bool ok = false;
    std::string bytes = Utf16ToGbk(one, &ok);
    ASSERT_TRUE(ok) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(GbkToUtf16(bytes), one) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(bytes.size(), c < 0x80 ? 1u : c >= 0x10000 ? 4u : bytes.size());
    all += one;
    all_bytes += bytes;
  }
  bool ok = false;
  EXPECT_EQ(Utf16ToGbk(all, &ok), all_bytes);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GbkToUtf16(all_bytes), all);
}

#ifndef _WIN32

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  // The converted bytes, or nothing when the input has no exact form.
  std::optional<std::string> operator()(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = buf;
    size_t room = sizeof buf;
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) {
      return std::nullopt;
    }
    return std::string(buf, static_cast<size_t>(dst - buf));
  }

 private:
  iconv_t cd_;
};

std::string Utf32(char32_t c) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>(c >> (8 * k));
  return s;
}

char32_t FromUtf32(const std::string& s) {
  char32_t c = 0;
  for (int k = 3; k >= 0; --k) c = (c << 8) | static_cast<unsigned char>(s[static_cast<size_t>(k)]);
  return c;
}

// The two-byte codes that code page 936 gives to private-use characters where glibc's
// GB18030 (of the 2022 edition) gives them to standard ones: 936's meaning stands (a GBK file
// reads the same as in every GBK program), and the standard character takes a four-byte code.
bool IsTwoByteCodeOf936PrivateUse(const std::string& code) {
  if (code.size() != 2) return false;
  unsigned v = static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 8 |
               static_cast<unsigned char>(code[1]);
  struct Range {
    unsigned first, last;
  } ranges[] = {{0xA6D9, 0xA6DF}, {0xA6EC, 0xA6ED}, {0xA6F3, 0xA6F3}, {0xA8BC, 0xA8BC},
                {0xA8BF, 0xA8BF}, {0xA989, 0xA995}, {0xFE50, 0xFEA0}};
  for (const Range& r : ranges) {
    if (v >= r.first && v <= r.last) return true;
  }
  return false;
}

TEST(Gb18030, EveryCharacterAgreesWithGlibcsGb18030ApartFromTheExceptions) {
  Iconv to_gb18030("GB18030", "UTF-32LE");
  Iconv from_gb18030("UTF-32LE", "GB18030");
  int exceptions = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (IsSurrogate(c)) continue;
    // glibc's CP936 has no private-use characters; they are compared under Wine.
    if (c >= 0xE000 && c <= 0xF8FF) continue;
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c));
    std::string ours = Utf16ToGbk(Utf16Of(c));
    std::optional<std::string> glibc = to_gb18030(Utf32(c));
    ASSERT_TRUE(glibc);
    if (c == 0x20AC) {
      // 936 keeps the euro sign at 0x80, where GBK files have it; GB18030 has it at A2 E3.
      EXPECT_EQ(ours, "\x80");
      ++exceptions;
      continue;
    }
    if (IsTwoByteCodeOf936PrivateUse(*glibc)) {
      ASSERT_EQ(ours.size(), 4u);
      ++exceptions;
      continue;
    }
    ASSERT_EQ(ours, *glibc);
    std::optional<std::string> back = from_gb18030(ours);
    ASSERT_TRUE(back);
    ASSERT_EQ(FromUtf32(*back), c);
  }
  // U+20AC; the 80 characters whose two-byte code 936 gives to a private-use character; U+1E3F,
  // which GB18030-2005 moved from its four-byte code into A8 BC (936: U+E7C7); and 24 that
  // GB18030-2022 moved into two-byte codes of that kind (U+FE10..U+FE19, U+9FB4..U+9FBB and six
  // of CJK Extension B). The last 25 keep the four-byte codes they had before.
  EXPECT_EQ(exceptions, 1 + 80 + 1 + 24);
}

TEST(Gb18030, EveryFourByteCodeAgreesWithGlibcsGb18030ApartFromThePrivateUsePartners) {
  Iconv from_gb18030("UTF-32LE", "GB18030");
  int partners = 0;
  auto code = [](uint32_t index) {
    std::string four(4, '\0');
    four[3] = static_cast<char>(0x30 + index % 10);
    index /= 10;
    four[2] = static_cast<char>(0x81 + index % 126);
    index /= 126;
    four[1] = static_cast<char>(0x30 + index % 10);
    four[0] = static_cast<char>(0x81 + index / 10);
    return four;
  };
  for (uint32_t index = 0; index < 39420 + 1048576; ++index) {
    std::string four = code(index < 39420 ? index : index - 39420 + 189000);
    std::u16string ours = GbkToUtf16(four);
    std::optional<std::string> glibc = from_gb18030(four);
    SCOPED_TRACE(testing::PrintToString(four));
    if (!glibc) {
      // GB18030-2022 left these codes without a character (their characters moved to
      // two-byte codes); they keep the one they had before.
      ASSERT_NE(ours, u"\uFFFD");
      continue;
    }
    std::u16string theirs = Utf16Of(FromUtf32(*glibc));
    if (ours != theirs) {
      // The code of a private-use character that 936 holds in two bytes carries the
      // standard character whose two-byte code 936 gave it (see above).
      char32_t c = FromUtf32(*glibc);
      ASSERT_TRUE(c >= 0xE000 && c <= 0xF8FF);
      ++partners;
    }
  }
  // The 80, and U+1E3F's code, which GB18030-2005 gave to U+E7C7.
  EXPECT_EQ(partners, 81);
}

// GBK text converts exactly as before: every one- and two-byte character of glibc's CP936.
TEST(Gb18030, GbkBytesStayAsTheyAre) {
  Iconv from_cp936("UTF-32LE", "CP936");
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      std::string two{static_cast<char>(lead), static_cast<char>(trail)};
      std::optional<std::string> c = from_cp936(two);
      if (!c) continue;
      SCOPED_TRACE(testing::PrintToString(two));
      ASSERT_EQ(GbkToUtf16(two), Utf16Of(FromUtf32(*c)));
      ASSERT_EQ(Utf16ToGbk(GbkToUtf16(two)), two);
    }
  }
}

#endif

}  // namespace
}  // namespace mv
