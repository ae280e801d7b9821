// The phrase routines and the exact file effects of the phrase database's life.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fault_fs.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

constexpr std::size_t kDataStart = 188;

struct MemoBlock {
  std::int32_t prev, next, length;
};

MemoBlock BlockAt(const std::string& memo, int b) {
  std::size_t at = static_cast<std::size_t>(b) * 512;
  return {I32At(memo, at), I32At(memo, at + 4), I32At(memo, at + 8)};
}

std::int32_t SerialOf(const std::string& data, int k) {
  return I32At(data, kDataStart + 8 * static_cast<std::size_t>(k - 1));
}
std::int32_t BlockOf(const std::string& data, int k) {
  return I32At(data, kDataStart + 8 * static_cast<std::size_t>(k - 1) + 4);
}

using PhraseDbTest = StoreTest;

TEST_F(PhraseDbTest, NewDatabaseLayout) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  std::string data = Data();
  std::string memo = Memo();
  ASSERT_EQ(data.size(), 188u);
  ASSERT_EQ(memo.size(), 512u);
  EXPECT_EQ(data.substr(0, 4), "WEDB");
  EXPECT_EQ(I32At(data, 4), 0x00010000);
  EXPECT_EQ(I32At(data, 16), 0);  // N
  EXPECT_EQ(I32At(data, 20), 1);  // next serial
  EXPECT_EQ(I32At(data, 24), 8);  // record length
  EXPECT_EQ(data.substr(28, 84), std::string(84, '\0'));
  EXPECT_EQ(I32At(data, 112), 1);  // one field
  EXPECT_EQ(data.substr(116, 17), std::string(kPhraseFieldName) + std::string(9, '\0'));
  EXPECT_EQ(I32At(data, 116 + 20), 11);
  EXPECT_EQ(I32At(data, 116 + 24), 4);
  EXPECT_EQ(I32At(data, 116 + 28), 0);
  EXPECT_EQ(data.substr(116 + 32, 40), std::string(40, '\0'));
  double created = 0;
  std::memcpy(&created, data.data() + 8, 8);
  EXPECT_GT(created, 40000.0);  // after 2009
  EXPECT_NEAR(created * 86400, std::round(created * 86400), 1e-3);  // whole seconds

  EXPECT_EQ(memo.substr(0, 4), "WEDT");
  EXPECT_EQ(I32At(memo, 4), 0x00010000);
  EXPECT_EQ(memo.substr(8, 8), data.substr(8, 8));
  EXPECT_EQ(I32At(memo, 16), 1);
  EXPECT_EQ(I32At(memo, 20), 0);
  EXPECT_EQ(I32At(memo, 24), 0);
  EXPECT_EQ(memo.substr(28), std::string(484, '\0'));
}

TEST_F(PhraseDbTest, EmptyDatabaseChangesNothing) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  std::string data = Data();
  std::string memo = Memo();
  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_EQ(PhraseTotal(), 0);
  EXPECT_EQ(ReadPhrase(1), "");
  EXPECT_FALSE(ReplacePhrase(1, "abc"));
  EXPECT_EQ(DbLastError(), dberr::kNoCurrentRecord);
  DeletePhrase(1);
  EXPECT_FALSE(SwapPhrases(1, 2));
  EXPECT_EQ(PhraseTotal(), 0);
  ClosePhraseDb();
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Memo(), memo);
}

// The life of a database as the issue traces it, byte for byte at every step.
TEST_F(PhraseDbTest, DefaultsDeleteAppendReplaceLayout) {
  ASSERT_EQ(std::string(kDefaultPhrase1).size(), 28u);
  ASSERT_EQ(std::string(kDefaultPhrase2).size(), 38u);
  MakePhrases({kDefaultPhrase1, kDefaultPhrase2});
  std::string data = Data();
  std::string memo = Memo();
  ASSERT_EQ(data.size(), 204u);
  ASSERT_EQ(memo.size(), 1536u);
  EXPECT_EQ(I32At(data, 16), 2);
  EXPECT_EQ(I32At(data, 20), 3);
  EXPECT_EQ(SerialOf(data, 1), 1);
  EXPECT_EQ(BlockOf(data, 1), 1);
  EXPECT_EQ(SerialOf(data, 2), 2);
  EXPECT_EQ(BlockOf(data, 2), 2);
  EXPECT_EQ(I32At(memo, 16), 3);
  EXPECT_EQ(BlockAt(memo, 1).length, 28);
  EXPECT_EQ(BlockAt(memo, 2).length, 38);
  EXPECT_EQ(memo.substr(512 + 12, 28), kDefaultPhrase1);
  EXPECT_EQ(memo.substr(512 + 12 + 28, 500 - 28), std::string(472, '\0'));
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  EXPECT_EQ(PhraseTotal(), 2);
  EXPECT_EQ(ReadCurrentPhrase(), kDefaultPhrase1);
  EXPECT_EQ(ReadPhrase(2), kDefaultPhrase2);
  ClosePhraseDb();

  // Delete phrase 1: block 1 becomes the free head, the memo file keeps its size.
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DeletePhrase(1));
  EXPECT_EQ(DbCurrentRecord(), 1);
  EXPECT_EQ(ReadCurrentPhrase(), kDefaultPhrase2);
  ClosePhraseDb();
  data = Data();
  memo = Memo();
  ASSERT_EQ(data.size(), 196u);
  EXPECT_EQ(I32At(data, 16), 1);
  EXPECT_EQ(I32At(data, 20), 3);
  EXPECT_EQ(SerialOf(data, 1), 2);
  EXPECT_EQ(BlockOf(data, 1), 2);
  ASSERT_EQ(memo.size(), 1536u);
  EXPECT_EQ(I32At(memo, 16), 3);
  EXPECT_EQ(I32At(memo, 20), 1);
  EXPECT_EQ(I32At(memo, 24), 1);
  EXPECT_EQ(BlockAt(memo, 1).length, 0);
  EXPECT_EQ(memo.substr(512 + 12, 500), std::string(500, '\0'));

  // Append 600 bytes: block 1 from the free list, then block 3 at the end.
  std::string long_text(600, 'x');
  for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrase(long_text));
  EXPECT_EQ(DbCurrentRecord(), 2);
  EXPECT_EQ(ReadCurrentPhrase(), long_text);
  ClosePhraseDb();
  data = Data();
  memo = Memo();
  EXPECT_EQ(SerialOf(data, 2), 3);
  EXPECT_EQ(BlockOf(data, 2), 1);
  EXPECT_EQ(I32At(data, 20), 4);
  ASSERT_EQ(memo.size(), 2048u);
  EXPECT_EQ(I32At(memo, 16), 4);
  EXPECT_EQ(I32At(memo, 20), 0);
  EXPECT_EQ(BlockAt(memo, 1).length, 500);
  EXPECT_EQ(BlockAt(memo, 1).next, 3);
  EXPECT_EQ(BlockAt(memo, 1).prev, 0);
  EXPECT_EQ(BlockAt(memo, 3).length, 100);
  EXPECT_EQ(BlockAt(memo, 3).prev, 1);
  EXPECT_EQ(BlockAt(memo, 3).next, 0);

  // Replace it by 100 bytes: block 3 is freed and, being the last, trimmed away.
  std::string short_text(100, 'y');
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(ReplacePhrase(2, short_text));
  EXPECT_EQ(ReadPhrase(2), short_text);
  ClosePhraseDb();
  data = Data();
  memo = Memo();
  EXPECT_EQ(SerialOf(data, 2), 3);
  EXPECT_EQ(BlockOf(data, 2), 1);
  ASSERT_EQ(memo.size(), 1536u);
  EXPECT_EQ(I32At(memo, 16), 3);
  EXPECT_EQ(I32At(memo, 20), 0);
  EXPECT_EQ(I32At(memo, 24), 0);
  EXPECT_EQ(BlockAt(memo, 1).length, 100);
  EXPECT_EQ(BlockAt(memo, 1).next, 0);

  // Replace it by the empty text: block number 0, the chain freed and trimmed? Block 1 is not
  // the last block, so it joins the free list.
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(ReplacePhrase(2, ""));
  EXPECT_EQ(ReadPhrase(2), "");
  EXPECT_EQ(DbLastError(), 0);
  ClosePhraseDb();
  data = Data();
  memo = Memo();
  EXPECT_EQ(BlockOf(data, 2), 0);
  EXPECT_EQ(I32At(memo, 20), 1);
  EXPECT_EQ(I32At(memo, 24), 1);
  EXPECT_EQ(BlockAt(memo, 1).length, 0);
}

// A value that keeps its number of blocks is rewritten in place: its blocks, the record and
// the next serial (which is all a reader of the headers can see of it), never the memo header.
TEST_F(PhraseDbTest, SameSizeReplaceWritesItsBlocksRecordAndSerial) {
  MakePhrases({std::string(700, 'a'), "b"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  FaultFileSystem counting;  // counts writes of files opened from here on
  ClosePhraseDb();
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(ReplacePhrase(1, std::string(999, 'c')));
  EXPECT_EQ(counting.writes(), 4);  // two blocks, the record, the next serial
  ClosePhraseDb();
  EXPECT_EQ(I32At(Data(), 20), 4);
  EXPECT_EQ(I32At(Memo(), 16), 4);
  EXPECT_EQ(Memo().size(), 4u * 512);
}

TEST_F(PhraseDbTest, EmptyingTheLastBlockTrimsEveryFreeBlockAtTheEnd) {
  MakePhrases({"one", "two", "three"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(ReplacePhrase(2, ""));  // block 2 free, not last
  ASSERT_TRUE(ReplacePhrase(3, ""));  // block 3 free and last: 3 and 2 are cut
  ClosePhraseDb();
  std::string memo = Memo();
  ASSERT_EQ(memo.size(), 1024u);
  EXPECT_EQ(I32At(memo, 16), 2);
  EXPECT_EQ(I32At(memo, 20), 0);
  EXPECT_EQ(I32At(memo, 24), 0);
}

TEST_F(PhraseDbTest, LongAndOddValuesReadBackUnchanged) {
  std::string gbk_text = kDefaultPhrase2;
  std::string with_zero("ab\0cd", 5);
  struct Case {
    const char* name;
    std::string stored;
    std::string read;
    int blocks;
  } cases[] = {
      {"1200 bytes", std::string(1200, '\xB0'), std::string(1200, '\xB0'), 3},
      {"exactly 500", std::string(500, 'q'), std::string(500, 'q'), 1},
      {"501", std::string(501, 'r'), std::string(501, 'r'), 2},
      {"GBK", gbk_text, gbk_text, 1},
      {"zero byte", with_zero, "ab", 1},
      {"line breaks", "a\r\nb\n", "a\r\nb\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakePhrases({c.stored});
    ASSERT_TRUE(OpenPhraseDb(db_, true));
    EXPECT_EQ(ReadPhrase(1), c.read);
    EXPECT_EQ(DbRead(1).bytes, c.stored);
    ClosePhraseDb();
    EXPECT_EQ(I32At(Memo(), 16), 1 + c.blocks);
  }
}

TEST_F(PhraseDbTest, NumbersAreClamped) {
  MakePhrases({"p1", "p2", "p3"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  struct Case {
    int n;
    const char* text;
  } cases[] = {{-7, "p1"}, {0, "p1"}, {1, "p1"}, {3, "p3"}, {4, "p3"}, {8, "p3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ReadPhrase(c.n), c.text);
  }
  ClosePhraseDb();
}

TEST_F(PhraseDbTest, DeleteInTheMiddleClosesUp) {
  MakePhrases({"p1", "p2", "p3", "p4", "p5"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DeletePhrase(3));
  EXPECT_EQ(PhraseTotal(), 4);
  EXPECT_EQ(ReadCurrentPhrase(), "p1");
  EXPECT_EQ(ReadPhrase(3), "p4");
  EXPECT_EQ(ReadPhrase(4), "p5");
  ASSERT_TRUE(DeletePhrase(9));  // clamped to the last
  EXPECT_EQ(PhraseTotal(), 3);
  EXPECT_EQ(ReadPhrase(3), "p4");
  ClosePhraseDb();
  std::string data = Data();
  EXPECT_EQ(data.size(), kDataStart + 3 * 8);
  EXPECT_EQ(SerialOf(data, 3), 4);  // survivors keep their serials
  EXPECT_EQ(I32At(data, 20), 6);
}

TEST_F(PhraseDbTest, SwapsExchangeValuesAndEndsChangeNothing) {
  MakePhrases({"p1", std::string(700, 'L'), "p3", "p4"});
  std::string before_data = Data();
  std::string before_memo = Memo();
  ASSERT_TRUE(OpenPhraseDb(db_));
  SwapPhrases(1, 0);
  SwapPhrases(5, 4);
  ClosePhraseDb();
  EXPECT_EQ(Data(), before_data);
  EXPECT_EQ(Memo(), before_memo);

  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(SwapPhrases(3, 2));
  EXPECT_EQ(ReadPhrase(2), "p3");
  EXPECT_EQ(ReadPhrase(3), std::string(700, 'L'));
  EXPECT_EQ(ReadPhrase(1), "p1");
  EXPECT_EQ(ReadPhrase(4), "p4");
  ClosePhraseDb();
  std::string data = Data();
  // Each record keeps its own first block: record 2 had blocks 2 and 3, record 3 block 4.
  EXPECT_EQ(BlockOf(data, 2), 2);
  EXPECT_EQ(SerialOf(data, 2), 2);
  EXPECT_EQ(SerialOf(data, 3), 3);
  EXPECT_EQ(data.size(), before_data.size());
}

TEST_F(PhraseDbTest, AppendMakesTheNewPhraseCurrent) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrase("hello"));
  EXPECT_EQ(PhraseTotal(), 1);
  EXPECT_EQ(ReadCurrentPhrase(), "hello");
  ClosePhraseDb();
}

TEST_F(PhraseDbTest, SecondOpenFailsAndFirstStaysCurrent) {
  MakePhrases({"p1", "p2"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DbGoTo(2));
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_EQ(DbLastError(), dberr::kAlreadyOpen);
  // Other spellings of the open file's path name the same file and are refused as open
  // (on Windows also the name without extension, which becomes "Mv.EDB").
  fs::create_directory(dir_ / "sub");
  std::vector<fs::path> same_file = {dir_ / "." / "Mv.edb", dir_ / "sub" / ".." / "Mv.edb"};
#ifdef _WIN32
  same_file.push_back(dir_ / "Mv");
#endif
  for (const fs::path& spelling : same_file) {
    SCOPED_TRACE(spelling.string());
    EXPECT_FALSE(DbOpen(GbkPath(spelling), "other"));
    EXPECT_EQ(DbLastError(), dberr::kAlreadyOpen);
  }
  EXPECT_EQ(PhraseTotal(), 2);
  EXPECT_EQ(ReadCurrentPhrase(), "p2");
  ClosePhraseDb();
  EXPECT_EQ(PhraseTotal(), 0);
  EXPECT_EQ(DbLastError(), dberr::kNoCurrentDb);
  EXPECT_EQ(ReadPhrase(1), "");
  EXPECT_TRUE(OpenPhraseDb(db_));
}

TEST_F(PhraseDbTest, MissingMemoFileFailsOpenAndReadsGiveEmptyText) {
  MakePhrases({"p1"});
  fs::remove(edt_);
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_EQ(DbLastError(), dberr::kMemoReadFailed);
  EXPECT_EQ(PhraseTotal(), 0);
  EXPECT_EQ(ReadPhrase(1), "");
  EXPECT_FALSE(AppendPhrase("x"));
  EXPECT_FALSE(SwapPhrases(1, 2));
}

}  // namespace
}  // namespace mv::test
