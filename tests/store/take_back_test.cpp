// Operations that fail part-way take back what they wrote: a failed delete leaves its phrase
// unmarked, a failed purge puts the records it moved back, and a failed append of many
// phrases appends none of them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/db_check.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"
#include "tests/store/fault_fs.h"

namespace mv::test {
namespace {

using Phrases = std::vector<std::string>;

class TakeBackTest : public StoreTest {
 protected:
  Phrases ReadPhrases() {
    Phrases out;
    EXPECT_TRUE(OpenPhraseDb(db_, true));
    EXPECT_TRUE(ReadAllPhrases(&out));
    ClosePhraseDb();
    return out;
  }

  // The writes (resizes included) that op makes on the files as they are now.
  int CountWrites(bool (*op)()) {
    const std::string data = Data();
    const std::string memo = Memo();
    FaultFileSystem counting;
    EXPECT_TRUE(OpenPhraseDb(db_));
    EXPECT_TRUE(op());
    ClosePhraseDb();
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
    return counting.writes();
  }
};

// 25,000 records, so that the purge moves them in two chunks; phrase 3 spans three blocks.
TEST_F(TakeBackTest, FailedDeletePutsEveryRecordBack) {
  Phrases phrases(25000);
  for (std::size_t i = 0; i < phrases.size(); i += 997) phrases[i] = "p" + std::to_string(i);
  phrases[2] = std::string(1200, 'c');
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrases(phrases));
  ClosePhraseDb();
  const std::string data = Data();
  const std::string memo = Memo();
  Phrases after = phrases;
  after.erase(after.begin() + 2);

  const int writes = CountWrites([] { return DeletePhrase(3); });
  ASSERT_GE(writes, 5);  // the mark, two chunks, the count, the cut, then the memo
  int failed = 0;
  for (int k = 0; k < writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
    bool ok = false;
    {
      FaultFileSystem faults;
      faults.FailOnly(k);
      ASSERT_TRUE(OpenPhraseDb(db_));
      ok = DeletePhrase(3);
      if (!ok) {
        EXPECT_EQ(DbLastError(), dberr::kHardware);  // the failure, not the undo
      }
      ClosePhraseDb();
    }
    if (!ok) {
      ++failed;
      EXPECT_EQ(Data(), data);
      EXPECT_EQ(Memo(), memo);
    } else {
      // Only freeing the dropped chain failed: the phrase is gone, its blocks at worst leaked.
      EXPECT_EQ(ReadPhrases(), after);
      EXPECT_TRUE(CheckRecordDb(db_).sound());
    }
  }
  EXPECT_GE(failed, 5);
}

TEST_F(TakeBackTest, AppendManyAppendsAllOrNone) {
  MakePhrases({"one", std::string(1100, 'x'), "three"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DeletePhrase(2));  // a free list in the middle of the memo file
  ClosePhraseDb();
  const Phrases before = ReadPhrases();
  const std::string data = Data();
  const std::string memo = Memo();
  static const Phrases more = {"a", std::string(1800, 'b'), "", std::string(300, 'd'), "e"};
  Phrases after = before;
  after.insert(after.end(), more.begin(), more.end());

  const int writes = CountWrites([] { return AppendPhrases(more); });
  for (bool passes : {true, false}) {
    for (int k = 0; k < writes; ++k) {
      SCOPED_TRACE(std::string(passes ? "only write " : "every write from ") +
                   std::to_string(k) + " fails");
      WriteAll(edb_, data);
      WriteAll(edt_, memo);
      {
        FaultFileSystem faults;
        if (passes) {
          faults.FailOnly(k);
        } else {
          faults.FailFrom(k, FileError::kHardware);
        }
        ASSERT_TRUE(OpenPhraseDb(db_));
        EXPECT_FALSE(AppendPhrases(more));
        // The failure, not the undo: a data file write or a memo block write.
        EXPECT_TRUE(DbLastError() == dberr::kHardware || DbLastError() == dberr::kMemoAccess)
            << DbLastError();
        ClosePhraseDb();
      }
      EXPECT_EQ(ReadPhrases(), before);
      // A memo write cut short can leave its blocks written and the free list leading into
      // them, as a crash would; the next write finds that out and mends it.
      ASSERT_TRUE(OpenPhraseDb(db_));
      ASSERT_TRUE(AppendPhrases(more));
      ClosePhraseDb();
      EXPECT_EQ(ReadPhrases(), after);
      DbCheckResult check = CheckRecordDb(db_);
      EXPECT_TRUE(passes ? check.clean() : check.sound())
          << (check.faults.empty() ? "" : DbFaultText(check.faults.front()));
    }
  }
  WriteAll(edb_, data);
  WriteAll(edt_, memo);
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrases(more));
  EXPECT_EQ(DbCurrentRecord(), static_cast<int>(after.size()));
  ClosePhraseDb();
  EXPECT_EQ(ReadPhrases(), after);
  EXPECT_TRUE(CheckRecordDb(db_).clean());
}

// One barrier for all the chains, one for all the records, one for the count: an import of
// thousands of phrases waits for the disk three times, not three times per phrase.
TEST_F(TakeBackTest, AppendManyWaitsForTheDiskThreeTimes) {
  MakePhrases({"one"});
  Phrases more;
  for (int i = 0; i < 200; ++i) more.push_back(std::string(static_cast<std::size_t>(i * 7), 'a'));
  FaultFileSystem counting;
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrases(more));
  ASSERT_TRUE(AppendPhrases({}));
  ClosePhraseDb();
  EXPECT_EQ(counting.syncs(), 3);
  Phrases after = {"one"};
  after.insert(after.end(), more.begin(), more.end());
  EXPECT_EQ(ReadPhrases(), after);
}

// Another program's purge takes every mark, ours too, and may do so while our own purge is
// failing: the phrase is then deleted as asked, and the delete says so (a writer that heard
// "failed" would count a phrase that is gone).
class PurgedByAnotherFileSystem final : public PassThroughFileSystem {
 public:
  explicit PurgedByAnotherFileSystem(std::string data) : data_(std::move(data)) {}
  // The purge's first move fails.
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* bytes,
                    std::size_t size) override {
    if (++writes_ == 2) return FileError::kHardware;
    return PassThroughFileSystem::WriteAt(file, offset, bytes, size);
  }
  // Then, before the delete takes its mark back, another program's purge gets there and moves
  // a live record into the marked one's place.
  FileError Lock(FileHandle file, std::int64_t offset, std::int64_t length) override {
    if (writes_ >= 2 && offset == kThirdRecord && length == 1 && !purged_) {
      purged_ = true;
      FileHandle other = kNoFile;
      EXPECT_EQ(native().Open(data_, FileMode::kReadWrite, &other), FileError::kNone);
      const unsigned char serial[4] = {0x63, 0, 0, 0};
      EXPECT_EQ(native().WriteAt(other, kThirdRecord, serial, sizeof serial), FileError::kNone);
      native().Close(other);
    }
    return PassThroughFileSystem::Lock(file, offset, length);
  }
  // The serial of record 3 of a database with one 4-byte field.
  static constexpr std::int64_t kThirdRecord = 116 + 72 + 2 * 8;

 private:
  std::string data_;
  int writes_ = 0;
  bool purged_ = false;
};

TEST_F(TakeBackTest, ADeleteWhoseMarkAnotherPurgeTookIsDone) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrases({"one", "two", "three", "four"}));
  ClosePhraseDb();
  PurgedByAnotherFileSystem other(db_);
  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_TRUE(DeletePhrase(3));
  EXPECT_EQ(DbLastError(), dberr::kOk);
  ClosePhraseDb();
}

}  // namespace
}  // namespace mv::test
