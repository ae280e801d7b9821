#include "core/phrase_filter.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace mv {
namespace {

TEST(PhraseFilter, PinyinInitialsFollowTheFirstLevelsOrder) {
  // One character of every initial, the edges of two initials and of the first level.
  const struct {
    const char* utf8;
    char initial;
  } cases[] = {
      {"啊", 'a'}, {"澳", 'a'}, {"芭", 'b'}, {"八", 'b'}, {"菜", 'c'}, {"大", 'd'}, {"饿", 'e'},
      {"发", 'f'}, {"高", 'g'}, {"好", 'h'}, {"家", 'j'}, {"看", 'k'}, {"来", 'l'}, {"吗", 'm'},
      {"你", 'n'}, {"哦", 'o'}, {"怕", 'p'}, {"请", 'q'}, {"人", 'r'}, {"是", 's'}, {"他", 't'},
      {"我", 'w'}, {"谢", 'x'}, {"有", 'y'}, {"在", 'z'}, {"座", 'z'},
      {"亍", 0},  // the second level is ordered by radical: no initial known
      {"，", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string gbk = Utf8ToGbk(c.utf8);
    ASSERT_EQ(gbk.size(), 2u);
    EXPECT_EQ(PinyinInitial(static_cast<unsigned char>(gbk[0]),
                            static_cast<unsigned char>(gbk[1])),
              c.initial);
  }
}

TEST(PhraseFilter, FindsContainedTextCharactersAndInitials) {
  PhraseIndex index({Utf8ToGbk("您好，请问有什么可以帮您？"), Utf8ToGbk("Order SHIPPED today"),
                     Utf8ToGbk("你好 nh"), Utf8ToGbk("稍等"), "", Utf8ToGbk("谢谢 Thanks")});
  const struct {
    const char* query_utf8;
    std::vector<int> found;
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6}},
      {"请问", {1}},
      {"好", {1, 3}},
      {"shipped", {2}},       // ASCII in any case
      {"ShIp", {2}},
      {"nh", {1, 3}},         // 您好 by initials, "nh" itself
      {"n好", {1, 3}},        // initials and characters mixed
      {"qwy", {1}},           // 请问有
      {"xx", {6}},
      {"sd", {4}},            // 稍等
      {"zz", {}},
      {"请问有什么可以帮您？还有", {}},  // longer than the phrase
      {"ǒ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query_utf8);
    EXPECT_EQ(index.Find(Utf8ToGbk(c.query_utf8)), c.found);
  }
}

TEST(PhraseFilter, ATrailByteIsNeverTakenForACharacterOfItsOwn) {
  // 眥 is 0xB1 0x7B: its trail byte is '{', which must not match a typed '{'.
  PhraseIndex index({Utf8ToGbk("眥"), "{"});
  EXPECT_EQ(index.Find("{"), (std::vector<int>{2}));
}

TEST(PhraseFilter, FourByteCharactersMatchWholeAndOnlyThemselves) {
  // 😊 is 94 39 FD 36 and 😀 94 39 FC 36: their bytes hold digits and lead bytes that a
  // byte-wise search would match on their own, and pairs that read as other characters.
  PhraseIndex index({Utf8ToGbk("亲~😊 好评"), Utf8ToGbk("😀 9"), Utf8ToGbk("\xF0\xA0\x80\x80x")});
  const struct {
    const char* query_utf8;
    std::vector<int> found;
  } cases[] = {
      {"😊", {1}},          {"~😊 好", {1}},  // across the emoji
      {"qh", {}},           {"~ ", {}},       // no initial, no skipping the emoji
      {"9", {2}},           {"6", {}},        // a digit inside a four-byte character
      {"\xF0\xA0\x80\x80", {3}}, {"\xF0\xA0\x80\x80X", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query_utf8);
    EXPECT_EQ(index.Find(Utf8ToGbk(c.query_utf8)), c.found);
  }
  EXPECT_EQ(index.Find("\x94\x39"), std::vector<int>{});  // half of one is no match
}

TEST(PhraseFilter, NarrowingLooksOnlyAmongEarlierMatches) {
  PhraseIndex index({"abc", "abd", "xbc"});
  std::vector<int> b = index.Find("b");
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(index.FindAmong("bc", {1, 2}), (std::vector<int>{1}));
  EXPECT_EQ(index.FindAmong("bc", {0, 3, 9}), (std::vector<int>{3}));  // unknown numbers left out
  EXPECT_EQ(PhraseIndex().Find("a"), std::vector<int>{});
}

}  // namespace
}  // namespace mv
