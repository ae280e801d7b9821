// The full check's findings as data, and the repair that works from them in one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/db_check.h"
#include "store/db_repair.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

class CheckRepairTest : public StoreTest {
 protected:
  std::vector<std::string> Phrases() {
    std::vector<std::string> all;
    EXPECT_TRUE(OpenPhraseDb(db_, true));
    EXPECT_TRUE(ReadAllPhrases(&all));
    ClosePhraseDb();
    return all;
  }
};

std::string Text(std::size_t n, char c) {
  std::string s(n, c);
  for (std::size_t i = 0; i < n; i += 50) s[i] = static_cast<char>('0' + i / 50 % 10);
  return s;
}

// Phrase 1 of 1200 bytes in blocks 1-3, phrases 2 and 3 in blocks 4 and 5: each damage alone
// gives one finding of its kind, at its record, memo field and block; the repair makes the
// files clean in one pass and keeps what read.
TEST_F(CheckRepairTest, EachFaultKindAloneIsFoundAndRepaired) {
  MakePhrases({Text(1200, 'a'), "b", "c"});
  const std::string data = Data();
  const std::string memo = Memo();
  struct Case {
    const char* name;
    bool in_memo;
    std::size_t offset;
    std::int32_t value;
    DbFaultKind kind;
    std::int64_t record, block;
    bool sound;  // only leftovers
  } cases[] = {
      {"loop", true, 3 * 512 + 4, 1, DbFaultKind::kChainLoop, 1, 1, false},
      {"shared", true, 2 * 512 + 4, 4, DbFaultKind::kBlockShared, 2, 4, false},
      {"out of range", true, 512 + 4, 77, DbFaultKind::kLinkOutOfRange, 1, 77, false},
      {"bad length", true, 2 * 512 + 8, 600, DbFaultKind::kBlockLength, 1, 2, false},
      {"short inside", true, 2 * 512 + 8, 20, DbFaultKind::kShortBlockInside, 1, 2, false},
      {"back link", true, 2 * 512, 3, DbFaultKind::kBackLink, 1, 2, false},
      {"free count", true, 20, 2, DbFaultKind::kFreeCount, 0, 0, false},
      {"leaked", false, 188 + 8 * 2 + 4, 0, DbFaultKind::kLeakedBlocks, 0, 5, true},
      {"serial 0", false, 188 + 8, 0, DbFaultKind::kSerialZero, 2, 0, false},
      {"serial too high", false, 188 + 8, 90, DbFaultKind::kSerialTooHigh, 2, 0, false},
      {"marked deleted", false, 188 + 8, -2, DbFaultKind::kMarkedDeleted, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
    std::string bytes = c.in_memo ? memo : data;
    PutI32At(bytes, c.offset, c.value);
    WriteAll(c.in_memo ? edt_ : edb_, bytes);
    const std::vector<std::string> before = Phrases();

    DbCheckResult check = CheckRecordDb(db_);
    auto found = std::find_if(check.faults.begin(), check.faults.end(),
                              [&c](const DbFault& f) { return f.kind == c.kind; });
    ASSERT_NE(found, check.faults.end());
    const DbFault& f = *found;
    EXPECT_EQ(f.kind, c.kind) << DbFaultText(f);
    EXPECT_EQ(f.record, c.record) << DbFaultText(f);
    if (c.block != 0) {
      EXPECT_EQ(f.block, c.block) << DbFaultText(f);
    }
    EXPECT_EQ(check.sound(), c.sound);

    DbRepairResult repair = RepairRecordDb(db_);
    EXPECT_TRUE(repair.after.clean())
        << (repair.after.faults.empty() ? "" : DbFaultText(repair.after.faults.front()));
    // Damage keeps a copy of the files as they were; leftovers alone need none.
    EXPECT_EQ(repair.kept_copy.empty(), c.sound);
    if (!repair.kept_copy.empty()) {
      EXPECT_EQ(ReadAll(repair.kept_copy), c.in_memo ? data : bytes);
      EXPECT_EQ(ReadAll(MemoFilePath(repair.kept_copy)), c.in_memo ? bytes : memo);
      fs::remove(repair.kept_copy);
      fs::remove(MemoFilePath(repair.kept_copy));
    }
    std::vector<std::string> after = Phrases();
    if (c.kind == DbFaultKind::kMarkedDeleted) {
      EXPECT_EQ(after, (std::vector<std::string>{before[0], before[2]}));
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// Hundreds of faults at once: the check reports every one and one repair mends them all,
// including a purge that damage far down the list once left unfinished.
TEST_F(CheckRepairTest, FiveHundredFaultsAreRepairedInOnePass) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  ASSERT_TRUE(OpenPhraseDb(db_));
  constexpr int kPhrases = 760;
  for (int i = 0; i < kPhrases; ++i)
    ASSERT_TRUE(AppendPhrase(Text(700, static_cast<char>('a' + i % 26))));
  ClosePhraseDb();
  std::string data = Data();
  std::string memo = Memo();
  // Phrases 1..500: the second block's back link damaged. 501..710: serial 0. 760: marked.
  for (int k = 0; k < 500; ++k) {
    std::int32_t first = I32At(data, 188 + 8 * static_cast<std::size_t>(k) + 4);
    std::int32_t second = I32At(memo, static_cast<std::size_t>(first) * 512 + 4);
    PutI32At(memo, static_cast<std::size_t>(second) * 512, second);
  }
  for (int k = 500; k < 710; ++k) PutI32At(data, 188 + 8 * static_cast<std::size_t>(k), 0);
  PutI32At(data, 188 + 8 * (kPhrases - 1), -kPhrases);
  WriteAll(edb_, data);
  WriteAll(edt_, memo);
  std::vector<std::string> want = Phrases();
  want.pop_back();

  DbCheckResult check = CheckRecordDb(db_);
  EXPECT_EQ(check.faults.size(), 500u + 210u + 1u);
  DbRepairResult repair = RepairRecordDb(db_);
  EXPECT_TRUE(repair.after.clean())
      << repair.after.faults.size() << " left, the first: "
      << (repair.after.faults.empty() ? "" : DbFaultText(repair.after.faults.front()));
  EXPECT_EQ(Phrases(), want);
  EXPECT_EQ(ReadAll(repair.kept_copy), data);
}

// The phrase list opens read-only: a memo file whose tail was cut before its header was
// written still shows every phrase, and the next read-write open mends it.
TEST_F(CheckRepairTest, ListShowsEveryReadablePhraseOfAFileThatNeedsMending) {
  MakePhrases({"p1", Text(1200, 'b'), "p3"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(ReplacePhrase(3, ""));  // frees block 5, the last
  ClosePhraseDb();
  std::string memo = Memo();
  ASSERT_EQ(memo.size(), 5u * 512);
  PutI32At(memo, 16, 6);  // the header from before the cut: one block more than the file
  WriteAll(edt_, memo);
  EXPECT_EQ(Phrases(), (std::vector<std::string>{"p1", Text(1200, 'b'), ""}));
  EXPECT_EQ(Memo(), memo);
  ASSERT_TRUE(OpenPhraseDb(db_));
  ClosePhraseDb();
  EXPECT_TRUE(CheckRecordDb(db_).clean());
}

}  // namespace
}  // namespace mv::test
