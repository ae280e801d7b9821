// Reading every phrase at once: the same texts, failures and current record as ReadPhrase
// over 1..N, on sound and damaged files, with a constant number of locks; while another open
// holds a lock the phrases are read one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"
#include "tests/store/counting_fs.h"

namespace mv::test {
namespace {

using namespace std::string_literals;

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  // Each byte cycles through seed and the six values after it, so Pattern(9, 'a') gives
  // "abcdefgab" and no byte is zero. Texts with different seeds differ in every byte, and a
  // misplaced block shows up in the comparison.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 7));
  return s;
}

// What ReadPhrase over 1..PhraseTotal() gives: the texts, the first phrase whose read failed
// with its error code, and the current record afterwards.
struct OneByOne {
  std::vector<std::string> texts;
  // Zero means every read succeeded, since phrase numbers start at 1.
  int unread = 0;
  int code = 0;
  int current = 0;
};

OneByOne ReadOneByOne() {
  OneByOne r;
  int total = PhraseTotal();
  for (int n = 1; n <= total; ++n) {
    r.texts.push_back(ReadPhrase(n));
    // DbLastError is read after every ReadPhrase, but only the first failing phrase and its code
    // are kept. A later failure must not overwrite them, because ReadAllPhrases reports the first
    // one only.
    if (DbLastError() != 0 && r.unread == 0) {
      r.unread = n;
      r.code = DbLastError();
    }
  }
  // The current record is taken after the whole loop, so it is where the last read left it.
  // ReadAllPhrases must leave it in the same place.
  r.current = DbCurrentRecord();
  return r;
}

// ReadAllPhrases on the open database, checked against the phrases read one by one and
// against the texts expected; with `counting`, also that it took one lock on each file only.
void ExpectSameAsOneByOne(const std::vector<std::string>& expected,
                          CountingFileSystem* counting = nullptr) {
  // Both outputs start with values that a correct call must replace. The leftover entry must be
  // gone, and -1 must become 0 or a phrase number.
  std::vector<std::string> all{"left over"};
  int unread = -1;
  // The counter is reset right before the call so that locks taken by the open are not counted.
  if (counting != nullptr) counting->Reset();
  bool ok = ReadAllPhrases(&all, &unread);
  if (counting != nullptr) {
    EXPECT_EQ(counting->locks, 2);
  }
  // The error and the current record are taken before ReadOneByOne, because its own reads change
  // both.
  int code = DbLastError();
  int current = DbCurrentRecord();
  OneByOne loop = ReadOneByOne();
  EXPECT_EQ(all, expected);
  EXPECT_EQ(all, loop.texts);
  // Success must match the case where no single read failed.
  EXPECT_EQ(ok, loop.unread == 0);
  EXPECT_EQ(unread, loop.unread);
  EXPECT_EQ(code, loop.code);
  EXPECT_EQ(current, loop.current);
}

class ReadAllTest : public StoreTest {
 protected:
  // Writes a phrase database holding the phrases, their blocks in a shuffled order with
  // `free_blocks` free blocks among them in the free list, without going through the store's
  // writer: chains run backwards and jump across the file.
  void WriteScattered(const std::vector<std::string>& phrases, int free_blocks, unsigned seed) {
    // The store creates the empty files first. The asserts check that they hold only their
    // headers, so records append at byte 188 and the first memo block starts at 512.
    ASSERT_TRUE(CreatePhraseDb(db_));
    std::string data = Data();
    std::string memo = Memo();
    ASSERT_EQ(data.size(), 188u);
    ASSERT_EQ(memo.size(), 512u);
    int used = 0;
    // Each phrase needs ceil(size / 500) blocks. For example, 1200 bytes take 3 blocks and an
    // empty phrase takes none.
    for (const std::string& p : phrases) used += static_cast<int>((p.size() + 499) / 500);
    int total = used + free_blocks;
    std::vector<std::int32_t> order(static_cast<std::size_t>(total));
    // Block numbers start at 1 because block 0 holds the memo header. The shuffle scatters the
    // numbers, so consecutive blocks of a chain land far apart.
    std::iota(order.begin(), order.end(), 1);
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    memo.resize(static_cast<std::size_t>(total + 1) * 512, '\0');
    // A block holds the previous link at 0, the next link at 4, the used length at 8, and up to
    // 500 bytes from 12. Bytes past the length stay zero.
    auto put_block = [&memo](std::int32_t b, std::int32_t prev, std::int32_t next,
                             std::string_view bytes) {
      std::size_t at = static_cast<std::size_t>(b) * 512;
      PutI32At(memo, at, prev);
      PutI32At(memo, at + 4, next);
      PutI32At(memo, at + 8, static_cast<std::int32_t>(bytes.size()));
      memo.replace(at + 12, bytes.size(), bytes);
    };
    std::size_t taken = 0;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      const std::string& p = phrases[i];
      std::size_t count = (p.size() + 499) / 500;
      // An empty phrase gets first block 0, meaning no chain.
      std::int32_t first = count == 0 ? 0 : order[taken];
      for (std::size_t j = 0; j < count; ++j) {
        std::int32_t prev = j == 0 ? 0 : order[taken + j - 1];
        // Links follow the shuffled order, so a next link can point backwards or across the file.
        // Zero ends the chain.
        std::int32_t next = j + 1 < count ? order[taken + j + 1] : 0;
        put_block(
            order[taken + j], prev, next,
            std::string_view(p).substr(j * 500, std::min<std::size_t>(500, p.size() - j * 500)));
      }
      taken += count;
      // A record is 8 bytes: its number from 1, then its first block.
      std::string record(8, '\0');
      PutI32At(record, 0, static_cast<std::int32_t>(i + 1));
      PutI32At(record, 4, first);
      data += record;
    }
    // The free blocks take the shuffled numbers left after the phrases and are linked like a chain
    // with empty contents.
    for (int j = 0; j < free_blocks; ++j) {
      std::size_t k = taken + static_cast<std::size_t>(j);
      put_block(order[k], j == 0 ? 0 : order[k - 1], j + 1 < free_blocks ? order[k + 1] : 0, {});
    }
    // The data header holds the record count at 16 and the next record number at 20.
    PutI32At(data, 16, static_cast<std::int32_t>(phrases.size()));
    PutI32At(data, 20, static_cast<std::int32_t>(phrases.size() + 1));
    // The memo header holds the block count at 16, which includes header block 0, the free-block
    // count at 20, and the free-list head at 24 (0 when the list is empty).
    PutI32At(memo, 16, total + 1);
    PutI32At(memo, 20, free_blocks);
    PutI32At(memo, 24, free_blocks > 0 ? order[taken] : 0);
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
  }

  // The whole file is rewritten with one 32-bit value changed, so callers use this only while the
  // database is closed.
  void SetMemoI32(std::size_t offset, std::int32_t value) {
    std::string memo = Memo();
    PutI32At(memo, offset, value);
    WriteAll(edt_, memo);
  }
  void SetDataI32(std::size_t offset, std::int32_t value) {
    std::string data = Data();
    PutI32At(data, offset, value);
    WriteAll(edb_, data);
  }
};

std::vector<std::string> RandomPhrases(int count, unsigned seed) {
  std::mt19937 rng(seed);
  // Sizes run from 0 to 1600 bytes, so a phrase takes 0 to 4 blocks. Lowercase letters never
  // include a zero byte, so each text reads back whole.
  std::uniform_int_distribution<int> size(0, 1600);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string s(static_cast<std::size_t>(size(rng)), 'x');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    out.push_back(std::move(s));
  }
  return out;
}

TEST_F(ReadAllTest, SameAsReadingOneByOne) {
  const std::string long_text = Pattern(1200, 'a');  // blocks 1, 2, 3 (200 bytes in block 3)
  const std::string short_text = Pattern(100, 'A');  // block 4
  // With 1200 phrases and 100 free blocks, the chains cover more blocks than one read takes.
  const std::vector<std::string> scattered = RandomPhrases(1200, 5);
  struct Case {
    const char* name;
    std::function<void()> make;        // the files, closed
    std::function<void()> while_open;  // changes by another open after ours opened
    std::vector<std::string> expected;
  } cases[] = {
      {"empty database", [&] { MakePhrases({}); }, {}, {}},
      {"one phrase", [&] { MakePhrases({"hello"}); }, {}, {"hello"}},
      {"0, 1, 499, 500, 501 and 1200 bytes",
       [&] {
         // The sizes sit on both sides of the 500-byte block boundary.
         MakePhrases({"", "x", Pattern(499, 'a'), Pattern(500, 'b'), Pattern(501, 'c'), long_text});
       },
       {},
       {"", "x", Pattern(499, 'a'), Pattern(500, 'b'), Pattern(501, 'c'), long_text}},
      {"zero bytes cut the text",
       [&] {
         // The zero at byte 520 lies in the second block, so the text ends after 520 bytes. The
         // "s" literals keep their embedded zeros.
         MakePhrases({"ab\0cd"s, "\0x"s, Pattern(550, 'a').replace(520, 1, 1, '\0')});
       },
       {},
       {"ab", "", Pattern(520, 'a')}},
      {"records marked deleted, not purged",
       [&] {
         MakePhrases({"one", "two", "three"});
         ASSERT_TRUE(OpenPhraseDb(db_));
         ASSERT_TRUE(DbGoTo(2));
         ASSERT_TRUE(DbDelete());
         ClosePhraseDb();
         // Record 2 starts at 188 + 8 = 196. A negative record number marks a deletion, and the
         // phrase still reads.
         ASSERT_LT(I32At(Data(), 196), 0);
       },
       {},
       {"one", "two", "three"}},
      {"free list and reused blocks",
       [&] {
         MakePhrases({Pattern(1100, 'p'), "q", long_text});
         ASSERT_TRUE(OpenPhraseDb(db_));
         ASSERT_TRUE(DeletePhrase(1));                  // frees blocks 1..3
         ASSERT_TRUE(AppendPhrase(Pattern(800, 'r')));  // two free blocks
         ASSERT_TRUE(ReplacePhrase(2, ""));             // frees more
         ClosePhraseDb();
         // The free list is not empty, so later chains reuse freed blocks.
         ASSERT_GT(I32At(Memo(), 20), 0);
       },
       {},
       {"q", "", Pattern(800, 'r')}},
      {"chains scattered over more blocks than one read takes",
       [&] { WriteScattered(scattered, 100, 9); },
       {},
       scattered},
      {"chain loops back to its first block",
       [&] {
         MakePhrases({long_text, short_text});
         // Block 3, the last block of long_text, now links back to block 1. The read must stop at
         // the repeat instead of repeating text.
         SetMemoI32(3 * 512 + 4, 1);
       },
       {},
       {long_text, short_text}},
      {"block linked to itself",
       [&] {
         MakePhrases({long_text, short_text});
         // Block 2 links to itself, so only blocks 1 and 2 are read: 1000 bytes.
         SetMemoI32(2 * 512 + 4, 2);
       },
       {},
       {long_text.substr(0, 1000), short_text}},
      {"link past the block count",
       [&] {
         MakePhrases({long_text, short_text});
         // Block 1 links past the block count, so only its own 500 bytes are read.
         SetMemoI32(1 * 512 + 4, 99);
       },
       {},
       {long_text.substr(0, 500), short_text}},
      {"first block past the block count, and negative",
       [&] {
         MakePhrases({long_text, short_text, "z"});
         // Record 1's first block 1000 is beyond the file and record 2's is -3. Both read as
         // empty, and phrase 3 still reads.
         SetDataI32(188 + 4, 1000);
         SetDataI32(196 + 4, -3);
       },
       {},
       {"", "", "z"}},
      {"length above 500 and negative",
       [&] {
         MakePhrases({long_text, short_text});
         // A block claiming 501 bytes ends the chain after block 1. A negative length in block 4
         // empties short_text.
         SetMemoI32(2 * 512 + 8, 501);
         SetMemoI32(4 * 512 + 8, -1);
       },
       {},
       {long_text.substr(0, 500), ""}},
      {"two records share a chain",
       [&] {
         MakePhrases({long_text, short_text});
         // Record 2 now points at block 1, so both records read the same chain.
         SetDataI32(196 + 4, 1);
       },
       {},
       {long_text, long_text}},
      {"memo file cut inside a block",
       [&] {
         MakePhrases({long_text, short_text});
       },
       [&] { OtherOpen(GbkPath(edt_)).Resize(2 * 512 + 100); },
       {long_text.substr(0, 500), ""}},
      {"phrase appended by another open after ours opened",
       [&] {
         MakePhrases({"one", "two"});
       },
       [&] {
         // The other open writes block 3 with "three", raises the memo block count to 4, adds
         // record 3 at 188 + 2 × 8, and sets the record count to 3 and the next number to 4. The
         // expected result needs the header state as it is at read time, not as it was at open.
         std::string block(512, '\0');
         PutI32At(block, 8, 5);
         block.replace(12, 5, "three");
         OtherOpen(GbkPath(edt_)).Write(3 * 512, block);
         std::string blocks(4, '\0');
         PutI32At(blocks, 0, 4);
         OtherOpen(GbkPath(edt_)).Write(16, blocks);
         std::string record(8, '\0');
         PutI32At(record, 0, 3);
         PutI32At(record, 4, 3);
         OtherOpen(GbkPath(edb_)).Write(188 + 2 * 8, record);
         std::string counters(8, '\0');
         PutI32At(counters, 0, 3);
         PutI32At(counters, 4, 4);
         OtherOpen(GbkPath(edb_)).Write(16, counters);
       },
       {"one", "two", "three"}},
      {"data file shorter than its record count",
       [&] {
         MakePhrases({"one", "two", "three", "four"});
       },
       [&] { OtherOpen(GbkPath(edb_)).Resize(188 + 2 * 8 + 5); },
       {"one", "two", "", ""}},
  };
  for (const Case& c : cases) {
    for (bool read_only : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (read_only ? ", read-only" : ", read-write"));
      // Closing everything first lets make() rewrite the files.
      DbCloseAll();
      c.make();
      // ASSERT inside a lambda returns only from the lambda, so a fatal failure in make() is
      // caught here.
      if (HasFatalFailure()) return;
      CountingFileSystem counting;
      ASSERT_TRUE(OpenPhraseDb(db_, read_only));
      // Changes by another open come after ours opened, so they test what the reads see, not what
      // the open saw.
      if (c.while_open) c.while_open();
      ExpectSameAsOneByOne(c.expected, &counting);
      ClosePhraseDb();
    }
  }
}

TEST_F(ReadAllTest, LocksDoNotGrowWithThePhraseCount) {
  for (int count : {0, 1, 40, 1500}) {
    SCOPED_TRACE(count);
    std::vector<std::string> phrases = RandomPhrases(count, static_cast<unsigned>(count));
    // Three free blocks keep the free list in each file.
    WriteScattered(phrases, 3, 1);
    CountingFileSystem counting;
    ASSERT_TRUE(OpenPhraseDb(db_));
    // Reset after the open so the count covers ReadAllPhrases alone, whatever the phrase count.
    counting.Reset();
    std::vector<std::string> all;
    EXPECT_TRUE(ReadAllPhrases(&all));
    EXPECT_EQ(all, phrases);
    EXPECT_EQ(counting.locks, 2);  // the whole data file and the whole memo file
    EXPECT_EQ(counting.unlocks, 2);
    EXPECT_EQ(counting.writes, 0);
    // Both released: another open can lock each file whole.
    EXPECT_EQ(OtherOpen(GbkPath(edb_)).Lock(0, 0x7FFFFFFF), FileError::kNone);
    EXPECT_EQ(OtherOpen(GbkPath(edt_)).Lock(0, 0x7FFFFFFF), FileError::kNone);
    ClosePhraseDb();
  }
}

// A lock of another open keeps the whole-file locks away: the phrases are read one by one,
// each failing exactly where its own read would.
TEST_F(ReadAllTest, LockHeldElsewhereReadsOneByOne) {
  const std::string long_text = Pattern(1200, 'a');
  struct Case {
    const char* name;
    bool memo;
    std::int64_t offset;
    std::vector<std::string> expected;
    int unread;  // the phrase whose own read meets the lock
  } cases[] = {
      {"data file header byte", false, 0, {"one", long_text, "three"}, 0},
      {"memo header's second byte", true, 1, {"one", long_text, "three"}, 0},
      {"record 2", false, 196, {"one", "", "three"}, 2},
      {"second block of phrase 2", true, 3 * 512, {"one", "", "three"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbCloseAll();
    // Phrase 2 takes blocks 2 to 4 after "one" in block 1, so its second block is block 3.
    MakePhrases({"one", long_text, "three"});
    CountingFileSystem counting;
    ASSERT_TRUE(OpenPhraseDb(db_));
    OtherOpen other(GbkPath(c.memo ? edt_ : edb_));
    // A single locked byte is enough to keep whole-file locks from being taken.
    ASSERT_EQ(other.Lock(c.offset, 1), FileError::kNone);
    counting.Reset();
    std::vector<std::string> all;
    int unread = -1;
    bool ok = ReadAllPhrases(&all, &unread);
    EXPECT_GT(counting.locks, 3);  // a lock per record at least: read one by one
    EXPECT_EQ(all, c.expected);
    EXPECT_EQ(ok, c.unread == 0);
    EXPECT_EQ(unread, c.unread);
    EXPECT_EQ(DbLastError(), c.unread != 0 ? dberr::kLockConflict : dberr::kOk);
    // Called while the other lock is still held, so one-by-one reads meet the same lock.
    ExpectSameAsOneByOne(c.expected);
    ClosePhraseDb();
  }
}

TEST_F(ReadAllTest, NoDatabaseOpenGivesNoPhrases) {
  MakePhrases({"one"});
  // Even a failing call must clear the vector.
  std::vector<std::string> all{"left over"};
  EXPECT_FALSE(ReadAllPhrases(&all));
  EXPECT_TRUE(all.empty());
  // Without the memo file the open fails, and ReadAllPhrases still finds no database.
  std::filesystem::remove(edt_);
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_FALSE(ReadAllPhrases(&all));
  EXPECT_TRUE(all.empty());
}

}  // namespace
}  // namespace mv::test
