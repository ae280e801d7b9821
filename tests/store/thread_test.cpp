// The open databases, the current one and the last error belong to each thread: a worker
// reading one database never disturbs another thread's, and the files' locks still keep the
// threads' opens apart as they keep processes apart.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

// Hands the turn from thread to thread, so the steps interleave in a fixed order.
class Turns {
 public:
  void WaitFor(int step) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return step_ == step; });
  }
  void Pass() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++step_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};

using ThreadTest = StoreTest;

TEST_F(ThreadTest, EachThreadHasItsOwnDatabasesAndLastError) {
  fs::create_directories(dir_ / "b");
  const std::string a = db_;
  const std::string b = GbkPath(dir_ / "b" / "Mv.edb");
  MakePhrases({"a1", "a2", std::string(700, 'a')});
  ASSERT_TRUE(CreatePhraseDb(b));
  ASSERT_TRUE(OpenPhraseDb(b));
  ASSERT_TRUE(AppendPhrases({"b1", "b2"}));
  ClosePhraseDb();

  Turns turns;
  int failed = dberr::kOk;  // the second thread's failed open, as the system reports it
  std::thread first([&] {
    turns.WaitFor(0);
    EXPECT_TRUE(OpenPhraseDb(a));
    EXPECT_EQ(ReadPhrase(3), std::string(700, 'a'));
    turns.Pass();
    turns.WaitFor(2);
    // The other thread's failed open and its current record are its own.
    EXPECT_EQ(DbLastError(), dberr::kOk);
    EXPECT_EQ(DbCurrentRecord(), 3);
    EXPECT_EQ(ReadPhrase(1), "a1");
    turns.Pass();
    turns.WaitFor(4);
    // The other thread's open of these very files appended through its own locks.
    EXPECT_EQ(PhraseTotal(), 4);
    EXPECT_EQ(ReadPhrase(4), "a4");
    DbEndThread();
    turns.Pass();
  });
  std::thread second([&] {
    turns.WaitFor(1);
    EXPECT_EQ(DbCurrentRecord(), 0) << "no database of the other thread is current here";
    EXPECT_TRUE(OpenPhraseDb(b));
    EXPECT_TRUE(DbGoTo(2));
    EXPECT_FALSE(OpenPhraseDb(GbkPath(dir_ / "missing" / "Mv.edb")));
    failed = DbLastError();
    EXPECT_NE(failed, dberr::kOk);
    turns.Pass();
    turns.WaitFor(3);
    EXPECT_EQ(DbLastError(), failed) << "the other thread's success is its own";
    EXPECT_EQ(ReadCurrentPhrase(), "b2");
    EXPECT_TRUE(DbOpen(a, "team"));
    EXPECT_TRUE(AppendPhrase("a4"));
    turns.Pass();
    turns.WaitFor(5);
    // The other thread closed all of its databases, none of these.
    EXPECT_TRUE(DbGoTo(1));
    EXPECT_EQ(ReadCurrentPhrase(), "a1");
    DbClose("team");
    EXPECT_TRUE(OpenPhraseDb(b) == false) << "b is open here still";
    EXPECT_EQ(DbLastError(), dberr::kAlreadyOpen);
    DbEndThread();
  });
  first.join();
  second.join();
  EXPECT_EQ(DbCurrentRecord(), 0);
}

}  // namespace
}  // namespace mv::test
