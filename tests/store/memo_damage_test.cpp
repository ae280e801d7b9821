// Damaged memo chains and free lists: reads end, writes never reach other values' blocks.
#include <gtest/gtest.h>

#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

using MemoDamageTest = StoreTest;

// Where field `field` of a block head lies (0 the back link, 1 the next block, 2 the length).
std::size_t Link(int block, int field) {
  return static_cast<std::size_t>(block) * 512 + static_cast<std::size_t>(field) * 4;
}
constexpr int kBack = 0;
constexpr int kNext = 1;
constexpr int kLength = 2;

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 7));
  return s;
}

// Phrase 1 of 1200 bytes in blocks 1, 2, 3 (200 in the last); phrase 2 of 100 in block 4.
class DamagedChain : public MemoDamageTest {
 protected:
  void SetUp() override {
    MemoDamageTest::SetUp();
    MakePhrases({long_, short_});
    memo_ = Memo();
    ASSERT_EQ(I32At(memo_, 16), 5);
  }
  void Damage(int block, int field, std::int32_t value) {
    std::string memo = Memo();
    PutI32At(memo, Link(block, field), value);
    WriteAll(edt_, memo);
  }
  std::string long_ = Pattern(1200, 'a');
  std::string short_ = Pattern(100, 'A');
  std::string memo_;
};

TEST_F(DamagedChain, ReadsEndWithTheBytesGatheredSoFar) {
  struct Case {
    const char* name;
    int block, field;
    std::int32_t value;
    std::size_t bytes;  // of phrase 1 that are read
  } cases[] = {
      {"loop back to the first block", 3, kNext, 1, 1200},
      {"block linked to itself", 2, kNext, 2, 1000},
      {"link past the end", 2, kNext, 99, 1000},
      {"negative link", 1, kNext, -4, 500},
      {"link to the header block", 1, kNext, 0, 500},
      {"length above 500", 2, kLength, 501, 500},
      {"negative length", 1, kLength, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(edt_, memo_);
    Damage(c.block, c.field, c.value);
    ASSERT_TRUE(OpenPhraseDb(db_, true));
    EXPECT_EQ(ReadPhrase(1), long_.substr(0, c.bytes));
    EXPECT_EQ(ReadPhrase(2), short_);
    ClosePhraseDb();
  }
}

TEST_F(DamagedChain, FirstBlockOutOfRangeReadsEmpty) {
  for (std::int32_t first : {5, 1000, -1}) {
    SCOPED_TRACE(first);
    std::string data = Data();
    PutI32At(data, 188 + 4, first);
    WriteAll(edb_, data);
    ASSERT_TRUE(OpenPhraseDb(db_, true));
    EXPECT_EQ(ReadPhrase(1), "");
    EXPECT_EQ(ReadPhrase(2), short_);
    ClosePhraseDb();
  }
}

// Phrase 1's chain is made to run into phrase 2's block; rewriting or deleting phrase 1 must
// leave phrase 2 as it was.
TEST_F(DamagedChain, WritesDoNotFollowLinksIntoOtherValues) {
  struct Step {
    const char* name;
    void (*act)();
  } steps[] = {
      {"longer value", [] { ReplacePhrase(1, Pattern(2100, 'z')); }},
      {"shorter value", [] { ReplacePhrase(1, "tiny"); }},
      {"empty value", [] { ReplacePhrase(1, ""); }},
      {"delete", [] { DeletePhrase(1); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    MakePhrases({long_, short_});
    Damage(2, kNext, 4);  // block 2 now leads into phrase 2's block 4
    ASSERT_TRUE(OpenPhraseDb(db_));
    s.act();
    EXPECT_EQ(ReadPhrase(PhraseTotal()), short_);
    ASSERT_TRUE(AppendPhrase(Pattern(1600, 'q')));  // reuses whatever was freed
    EXPECT_EQ(ReadPhrase(PhraseTotal() - 1), short_);
    EXPECT_EQ(ReadPhrase(PhraseTotal()), Pattern(1600, 'q'));
    ClosePhraseDb();
  }
}

// As above, with the back link forged to match: the target block passes every check of a
// chain's own block, and only the other phrase's chain shows it is not phrase 1's. The other
// chains are walked under one lock of the whole memo file, or block by block while another
// open holds a lock in it.
TEST_F(MemoDamageTest, ForgedBackLinksDoNotLeadWritesIntoOtherValues) {
  const std::string one = Pattern(1200, 'a');  // blocks 1, 2, 3
  const std::string two = Pattern(700, 'A');   // blocks 4, 5
  struct Forgery {
    const char* name;
    int from, to;  // from's next link and to's back link are forged
  } forgeries[] = {
      {"into the other's first block", 2, 4},
      {"into the middle of the other's chain", 2, 5},
      {"from the first block", 1, 5},
  };
  struct Step {
    const char* name;
    void (*act)();
  } steps[] = {
      {"longer value", [] { ReplacePhrase(1, Pattern(2100, 'z')); }},
      {"same length", [] { ReplacePhrase(1, Pattern(1200, 'y')); }},
      {"shorter value", [] { ReplacePhrase(1, "tiny"); }},
      {"empty value", [] { ReplacePhrase(1, ""); }},
      {"delete", [] { DeletePhrase(1); }},
  };
  for (bool locked_elsewhere : {false, true}) {
    for (const Forgery& f : forgeries) {
      for (const Step& s : steps) {
        SCOPED_TRACE(std::string(f.name) + ", " + s.name +
                     (locked_elsewhere ? ", memo locked elsewhere" : ""));
        DbCloseAll();
        MakePhrases({one, two});
        std::string memo = Memo();
        ASSERT_EQ(I32At(memo, Link(5, kBack)), 4);
        PutI32At(memo, Link(f.from, kNext), f.to);
        PutI32At(memo, Link(f.to, kBack), f.from);
        WriteAll(edt_, memo);
        ASSERT_TRUE(OpenPhraseDb(db_));
        OtherOpen other(GbkPath(edt_));
        // A byte no block or header lock covers.
        if (locked_elsewhere) {
          ASSERT_EQ(other.Lock(1, 1), FileError::kNone);
        }
        s.act();
        EXPECT_EQ(ReadPhrase(PhraseTotal()), two);
        ASSERT_TRUE(AppendPhrase(Pattern(1600, 'q')));  // reuses whatever was freed
        EXPECT_EQ(ReadPhrase(PhraseTotal() - 1), two);
        EXPECT_EQ(ReadPhrase(PhraseTotal()), Pattern(1600, 'q'));
        ClosePhraseDb();
      }
    }
  }
}

TEST_F(DamagedChain, FreeListIntoAUsedBlockIsNotTaken) {
  std::string memo = Memo();
  PutI32At(memo, 20, 1);  // F = 1
  PutI32At(memo, 24, 4);  // free head: phrase 2's block
  WriteAll(edt_, memo);
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrase(Pattern(700, 'n')));
  EXPECT_EQ(ReadPhrase(2), short_);
  EXPECT_EQ(ReadPhrase(3), Pattern(700, 'n'));
  EXPECT_EQ(ReadPhrase(1), long_);
  ClosePhraseDb();
}

}  // namespace
}  // namespace mv::test
