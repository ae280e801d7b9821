// Byte-range locks: a lock held through another open of the files (another process, or
// another handle in this one) fails the operations at once, except that counting waits for
// the counters up to 2000 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/diag_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"
#include "tests/store/counting_fs.h"

namespace mv::test {
namespace {

using LockTest = StoreTest;

TEST_F(LockTest, HeldLocksFailOperationsAtOnce) {
  MakePhrases({"p1", std::string(600, 'l')});
  const std::string data = Data();
  const std::string memo = Memo();
  struct Case {
    const char* name;
    bool memo;
    std::int64_t offset;
    bool (*op)();
  } cases[] = {
      {"append: counters", false, 16, [] { return AppendPhrase("x"); }},
      {"read: record 1", false, 188, [] { return !ReadPhrase(1).empty(); }},
      {"modify: record 2", false, 196, [] { return ReplacePhrase(2, "x"); }},
      {"delete: record 2", false, 196, [] { return DeletePhrase(2); }},
      {"read: memo block 3", true, 3 * 512, [] { return !ReadPhrase(2).empty(); }},
      {"modify: memo block 1", true, 512, [] { return ReplacePhrase(1, "x"); }},
      {"append: memo header", true, 0, [] { return AppendPhrase("x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingFileSystem counted;  // the database's files are opened through it
    ASSERT_TRUE(OpenPhraseDb(db_));
    {
      OtherOpen other(GbkPath(c.memo ? edt_ : edb_));
      ASSERT_EQ(other.Lock(c.offset, 1), FileError::kNone);
      counted.Reset();
      EXPECT_FALSE(c.op());
      EXPECT_EQ(DbLastError(), dberr::kLockConflict);
      // No waiting: a refused lock is not asked for again.
      ASSERT_FALSE(counted.refused.empty());
      for (std::size_t i = 0; i < counted.refused.size(); ++i) {
        EXPECT_EQ(std::count(counted.refused.begin(), counted.refused.end(), counted.refused[i]),
                  1)
            << "offset " << counted.refused[i].offset;
      }
    }
    ClosePhraseDb();
    EXPECT_EQ(Data(), data);
    EXPECT_EQ(Memo(), memo);
  }
}

TEST_F(LockTest, OpenFailsWhileAnyPartOfAFileIsLocked) {
  MakePhrases({"p1"});
  for (bool memo : {false, true}) {
    SCOPED_TRACE(memo);
    OtherOpen other(GbkPath(memo ? edt_ : edb_));
    ASSERT_EQ(other.Lock(memo ? 512 : 188, 1), FileError::kNone);
    EXPECT_FALSE(OpenPhraseDb(db_));
    EXPECT_EQ(DbLastError(), dberr::kLockConflict);
  }
  EXPECT_TRUE(OpenPhraseDb(db_));
}

TEST_F(LockTest, CountingWaitsForTheCountersAndLogsAWaitThatRanOut) {
  MakePhrases({"p1", "p2"});
  const std::string log = GbkPath(dir_ / "diag.log");
  SetDiagLogPath(log);
  struct LogOff {
    ~LogOff() { SetDiagLogPath(""); }
  } log_off;
  ASSERT_TRUE(OpenPhraseDb(db_));
  OtherOpen other(GbkPath(edb_));
  ASSERT_EQ(other.Lock(16, 1), FileError::kNone);
  std::int64_t start = MonotonicMs();
  EXPECT_EQ(PhraseTotal(), 0);
  EXPECT_GE(MonotonicMs() - start, 1990);
  EXPECT_EQ(DbLastError(), dberr::kLockConflict);
  const std::string logged = ReadDiagLog(log).value_or("");
  EXPECT_NE(logged.find("record count stayed locked by another program for 2000 ms"),
            std::string::npos)
      << logged;

  std::thread release([&other] {
    SleepMs(300);
    other.Unlock();
  });
  EXPECT_EQ(PhraseTotal(), 2);
  release.join();
  EXPECT_EQ(ReadDiagLog(log).value_or(""), logged) << "a wait that ended in time is no news";
}

// Every phrase routine with each lock it takes held by another open: it either does exactly
// what was asked or fails with a lock error, and never reads, changes or deletes another
// phrase (a count it could not have once made every routine act on phrase 1).
TEST_F(LockTest, PhraseRoutinesActOnTheirPhraseOrFail) {
  const std::vector<std::string> phrases = {"one", std::string(600, 'b'), "three",
                                            std::string(1200, 'd')};
  MakePhrases({phrases[0], phrases[1], phrases[2], phrases[3]});
  const std::string data = Data();
  const std::string memo = Memo();
  // Phrase 3's chain: its record's first memo block.
  const std::int64_t third_block = I32At(data, 188 + 2 * 8 + 4);
  struct Lock {
    const char* name;
    bool memo;
    std::int64_t offset;
  } locks[] = {
      {"counters", false, 16},
      {"record 1", false, 188},
      {"record 3", false, 188 + 2 * 8},
      {"memo header", true, 0},
      {"phrase 3's first block", true, third_block * 512},
  };
  struct Routine {
    const char* name;
    // Runs the routine; *after gets the phrases it promises when it succeeds.
    bool (*run)(std::vector<std::string>* after);
  } routines[] = {
      {"PhraseTotal", [](std::vector<std::string>*) { return PhraseTotal() == 4; }},
      {"ReadPhrase(3)",
       [](std::vector<std::string>*) {
         const std::string text = ReadPhrase(3);
         const bool ok = DbLastError() == 0;
         // A failed read gives nothing, never another phrase.
         EXPECT_EQ(text, ok ? "three" : "");
         return ok && text == "three";
       }},
      {"ReadAllPhrases",
       [](std::vector<std::string>* after) {
         std::vector<std::string> all;
         const bool ok = ReadAllPhrases(&all);
         // Failed, a phrase that was not read is empty (all of them when the count was not
         // read), never another phrase.
         EXPECT_LE(all.size(), after->size());
         for (std::size_t i = 0; i < all.size() && i < after->size(); ++i) {
           if (!all[i].empty()) {
             EXPECT_EQ(all[i], (*after)[i]) << "phrase " << i + 1;
           }
         }
         return ok && all == *after;
       }},
      {"ReplacePhrase(3)",
       [](std::vector<std::string>* after) {
         (*after)[2] = "new three";
         return ReplacePhrase(3, "new three");
       }},
      {"AppendPhrase",
       [](std::vector<std::string>* after) {
         after->push_back("five");
         return AppendPhrase("five");
       }},
      {"DeletePhrase(3)",
       [](std::vector<std::string>* after) {
         after->erase(after->begin() + 2);
         return DeletePhrase(3);
       }},
      {"SwapPhrases(2, 3)",
       [](std::vector<std::string>* after) {
         std::swap((*after)[1], (*after)[2]);
         return SwapPhrases(2, 3);
       }},
  };
  for (const Lock& lock : locks) {
    for (const Routine& routine : routines) {
      SCOPED_TRACE(std::string(routine.name) + " with " + lock.name + " held");
      WriteAll(edb_, data);
      WriteAll(edt_, memo);
      std::vector<std::string> after = phrases;
      bool ok = false;
      int error = 0;
      ASSERT_TRUE(OpenPhraseDb(db_));  // the open itself takes every lock for a moment
      {
        OtherOpen other(GbkPath(lock.memo ? edt_ : edb_));
        ASSERT_EQ(other.Lock(lock.offset, 1), FileError::kNone);
        ok = routine.run(&after);
        error = DbLastError();
      }
      ClosePhraseDb();
      if (!ok) {
        EXPECT_TRUE(error == dberr::kLockConflict || error == dberr::kLockFailed) << error;
        after = phrases;
        // Nothing left behind either: no record marked for the next purge to remove.
        EXPECT_EQ(Data(), data);
        EXPECT_EQ(Memo(), memo);
      }
      ASSERT_TRUE(OpenPhraseDb(db_, true));
      std::vector<std::string> now;
      EXPECT_TRUE(ReadAllPhrases(&now));
      ClosePhraseDb();
      EXPECT_EQ(now, after) << (ok ? "done" : "failed");
    }
  }
}

#ifndef _WIN32
// Two processes append at once, each retrying what the other's locks refuse; no phrase may
// be lost or doubled.
TEST_F(LockTest, TwoProcessesAppendWithoutLosingPhrases) {
  ASSERT_TRUE(CreatePhraseDb(db_));
  constexpr int kEach = 60;
  auto append_all = [this](char who) {
    for (int i = 0; i < kEach; ++i) {
      std::string text = std::string(1, who) + std::to_string(i) +
                         std::string(static_cast<std::size_t>(i * 17 % 900), who);
      bool done = false;
      for (int attempt = 0; attempt < 20000 && !done; ++attempt) {
        if (OpenPhraseDb(db_)) {
          done = AppendPhrase(text);
          ClosePhraseDb();
        }
        if (!done) SleepMs(1);
      }
      if (!done) return false;
    }
    return true;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(append_all('c') ? 0 : 1);
  bool parent_ok = append_all('p');
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(parent_ok);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(OpenPhraseDb(db_, true));
  ASSERT_EQ(PhraseTotal(), 2 * kEach);
  std::set<std::string> seen;
  for (int n = 1; n <= 2 * kEach; ++n) seen.insert(ReadPhrase(n));
  ClosePhraseDb();
  for (char who : {'c', 'p'}) {
    for (int i = 0; i < kEach; ++i) {
      std::string text = std::string(1, who) + std::to_string(i) +
                         std::string(static_cast<std::size_t>(i * 17 % 900), who);
      EXPECT_EQ(seen.count(text), 1u) << text.substr(0, 4);
    }
  }
}
#endif

}  // namespace
}  // namespace mv::test
