/*
 * Checks conversions among GBK, UTF-8 and UTF-16, and the reading of a leading number from text.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

// "默认" in GBK and UTF-8.
const std::string kGbk = "\xC4\xAC\xC8\xCF";
const std::string kUtf8 = "\xE9\xBB\x98\xE8\xAE\xA4";

TEST(Text, GbkRoundTripsThroughUtf16AndUtf8) {
  EXPECT_EQ(GbkToUtf16(kGbk), u"\u9ED8\u8BA4");
  EXPECT_EQ(GbkToUtf8(kGbk), kUtf8);
  bool ok = false;
  EXPECT_EQ(Utf8ToGbk(kUtf8, &ok), kGbk);
  EXPECT_TRUE(ok);
  // A lone 0x80 byte, with nothing after it, still maps to U+20AC.
  EXPECT_EQ(GbkToUtf16("abc\x80"), u"abc\u20AC");
}

TEST(Text, InvalidUtf8IsReported) {
  bool ok = false;
  // An emoji has no two-byte GBK form, yet it still converts, to a four-byte sequence, with ok
  // true.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b", &ok), "a\x94\x39\xFC\x36" "b");  // an emoji
  EXPECT_TRUE(ok);
  // Set to true first, so a failed conversion is shown to write false.
  ok = true;
  EXPECT_EQ(Utf8ToUtf16("\xC3", &ok), u"\uFFFD");
  EXPECT_FALSE(ok);
}

TEST(Text, TextToNumberReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double number;
    long long integer;
  } cases[] = {
      {"", 0, 0},       {"abc", 0, 0},     {"  42", 42, 42},   {"2.5", 2.5, 2},
      {"-30", -30, -30}, {"7px", 7, 7},    {"400px", 400, 400}, {"+3", 3, 3},
      {".5", 0.5, 0},   {"1.2.3", 1.2, 1}, {"-", 0, 0},         {"\t9x", 9, 9},
      {"99999999999999999999999", 1e23, 9223372036854775807LL},
  };
  // Leading blanks and a sign are taken, and reading stops at the first byte that cannot continue
  // the number. The integer form drops any fraction, so .5 gives 0, and a value too large
  // saturates at the maximum of long long.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.number);
    EXPECT_EQ(TextToInteger(c.text), c.integer);
  }
}

}  // namespace
}  // namespace mv
