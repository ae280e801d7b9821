// The phrase file of export and import: its exact text, and what a read takes or refuses.
#include "store/phrase_file.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

TEST(PhraseFile, TextRoundTripsEveryPhraseExactly) {
  const std::vector<std::string> phrases = {
      Utf8ToGbk("您好，请问有什么可以帮您？"), "line 1\r\nline \"2\"\t\\ end", "", "\x01\x7F"};
  std::string text;
  int bad = 0;
  ASSERT_TRUE(PhraseFileText(phrases, &text, &bad));
  EXPECT_EQ(text,
            "\"\xE6\x82\xA8\xE5\xA5\xBD\xEF\xBC\x8C\xE8\xAF\xB7\xE9\x97\xAE\xE6\x9C\x89\xE4\xBB"
            "\x80\xE4\xB9\x88\xE5\x8F\xAF\xE4\xBB\xA5\xE5\xB8\xAE\xE6\x82\xA8\xEF\xBC\x9F\"\n"
            "\"line 1\\r\\nline \\\"2\\\"\\t\\\\ end\"\n\"\"\n\"\\u0001\\u007f\"\n");
  PhraseFileRead read = ReadPhraseFile(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.phrases, phrases);
}

TEST(PhraseFile, BytesThatAreNotGbkTextStopAnExport) {
  std::string text = "x";
  int bad = 0;
  // A lead byte with no second byte: no code page 936 converter gives it back (Windows' own
  // maps even 0xFF to a private-use character and back, so that would not do).
  EXPECT_FALSE(PhraseFileText({"ok", "\x81"}, &text, &bad));
  EXPECT_EQ(bad, 2);
  EXPECT_EQ(text, "");
}

TEST(PhraseFile, ReadSkipsAByteOrderMarkBlankLinesAndCarriageReturns) {
  PhraseFileRead read = ReadPhraseFile("\xEF\xBB\xBF\"a\"\r\n\r\n   \n\t\"b\" \r\n\"c\"");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.phrases, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PhraseFile, TheFirstLineThatIsNotAPhraseRefusesTheWholeFile) {
  const struct {
    const char* bytes;
    int line;
    PhraseLineFault fault;
  } cases[] = {
      {"\"a\"\nplain text\n", 2, PhraseLineFault::kNotAString},
      {"\"a\"\n\n\"b\n", 3, PhraseLineFault::kNoClosingQuote},
      {"\"a\tb\"", 1, PhraseLineFault::kControlCharacter},
      {"\"\\x\"", 1, PhraseLineFault::kBadEscape},
      {"\"\\u12\"", 1, PhraseLineFault::kBadEscape},
      {"\"\\ud83d\"", 1, PhraseLineFault::kUnpairedSurrogate},
      {"\"\\u0000\"", 1, PhraseLineFault::kZeroCharacter},
      {"\"a\",\"b\"", 1, PhraseLineFault::kTextAfterString},
      {"\"\xC3\"", 1, PhraseLineFault::kNotGbk},                      // not UTF-8
      {"\xEF\xBB\xBF\xEF\xBB\xBF\"a\"", 1, PhraseLineFault::kNotAString},  // one mark only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    PhraseFileRead read = ReadPhraseFile(c.bytes);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.bad_line, c.line);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_TRUE(read.phrases.empty());
    EXPECT_STRNE(PhraseLineFaultText(c.fault), "");
  }
}

using PhraseFileImportTest = StoreTest;

// Emoji, a CJK Extension B character and GBK text in one phrase: GB18030's four-byte
// sequences in the files, and exactly the same text out of every routine and the phrase file.
TEST_F(PhraseFileImportTest, CharactersOutsideGbkRoundTripThroughEveryRoutine) {
  const std::string emoji = Utf8ToGbk("亲~😊 好评返现🎁 \xF0\xA0\x80\x80 👍");
  ASSERT_NE(emoji.find("\x94\x39\xFD\x36"), std::string::npos);  // 😊's four bytes
  ASSERT_EQ(GbkToUtf8(emoji), "亲~😊 好评返现🎁 \xF0\xA0\x80\x80 👍");
  const std::string gbk = Utf8ToGbk("您好");
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_, false));
  ASSERT_TRUE(AppendPhrase(emoji));
  EXPECT_EQ(ReadCurrentPhrase(), emoji);
  ASSERT_TRUE(AppendPhrases({gbk, emoji + gbk}));
  ASSERT_TRUE(SwapPhrases(2, 1));
  ASSERT_TRUE(ReplacePhrase(3, gbk + emoji));
  EXPECT_EQ(ReadPhrase(2), emoji);
  std::vector<std::string> all;
  ASSERT_TRUE(ReadAllPhrases(&all));
  EXPECT_EQ(all, (std::vector<std::string>{gbk, emoji, gbk + emoji}));
  ASSERT_TRUE(DeletePhrase(1));
  ASSERT_TRUE(ReadAllPhrases(&all));
  ClosePhraseDb();
  EXPECT_EQ(all, (std::vector<std::string>{emoji, gbk + emoji}));

  std::string text;
  int bad = 0;
  ASSERT_TRUE(PhraseFileText(all, &text, &bad));
  EXPECT_EQ(text, "\"亲~😊 好评返现🎁 \xF0\xA0\x80\x80 👍\"\n\"您好亲~😊 好评返现🎁 \xF0\xA0\x80\x80 👍\"\n");
  PhraseFileRead read = ReadPhraseFile(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.phrases, all);
}

TEST_F(PhraseFileImportTest, ImportAppendsAfterTheStoredPhrases) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_, false));
  ASSERT_TRUE(AppendPhrase("old"));
  EXPECT_TRUE(AppendPhrases({"new 1", "new 2"}));
  std::vector<std::string> all;
  ASSERT_TRUE(ReadAllPhrases(&all));
  ClosePhraseDb();
  EXPECT_EQ(all, (std::vector<std::string>{"old", "new 1", "new 2"}));
}

}  // namespace
}  // namespace mv::test
