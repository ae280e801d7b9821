// The team library read: the stamp that spares a read, a read that sees every change, the copy
// shown while the share is gone, writable found without writing, and a copy that a cut leaves
// whole.
#include "store/team_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "platform/clock.h"
#include "store/phrase_db.h"
#include "store/record_db.h"
#include "store_test_util.h"
#include "tests/core/seam_faults.h"
#include "tests/store/slow_fs.h"

namespace mv::test {
namespace {

class TeamLibraryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    team_dir_ = dir_ / fs::path(u8"团队 共享");
    fs::create_directories(team_dir_);
    team_ = GbkPath(team_dir_);
    copy_ = GbkPath(dir_ / "local" / "Morvane");
  }

  void MakeTeam(const std::vector<std::string>& phrases) {
    ASSERT_TRUE(CreatePhraseDb(TeamDbPath(team_)));
    OpenedPhraseDb db(TeamDbPath(team_), false);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(AppendPhrases(phrases));
  }

  TeamRead Read(TeamLibrary* out, const TeamStamp& last = {}) {
    return ReadTeamLibrary(team_, copy_, last, out);
  }

  // The share gone as a share goes: the folder renamed away.
  void Unplug() { fs::rename(team_dir_, dir_ / "away"); }
  void PlugBack() { fs::rename(dir_ / "away", team_dir_); }

  fs::path team_dir_;
  std::string team_;
  std::string copy_;
};

TEST_F(TeamLibraryTest, ReadsThePhrasesAndKeepsACopy) {
  const std::vector<std::string> phrases = {"one", std::string(1300, 'x'), "", kDefaultPhrase2};
  MakeTeam(phrases);
  TeamLibrary got;
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  EXPECT_EQ(got.folder, team_);
  EXPECT_EQ(got.phrases, phrases);
  EXPECT_FALSE(got.from_copy);
  EXPECT_TRUE(got.writable);
  EXPECT_FALSE(got.stamp.bytes.empty());
  EXPECT_TRUE(got.failure.empty());

  Unplug();
  TeamLibrary copy;
  ASSERT_EQ(Read(&copy, got.stamp), TeamRead::kFromCopy);
  EXPECT_EQ(copy.phrases, phrases);
  EXPECT_TRUE(copy.from_copy);
  EXPECT_FALSE(copy.writable);
  EXPECT_TRUE(copy.stamp.bytes.empty()) << "the share's return must read it again";
  EXPECT_NE(copy.failure.find(Utf8ToGbk("团队语句库")), std::string::npos) << copy.failure;

  PlugBack();
  TeamLibrary again;
  EXPECT_EQ(Read(&again, copy.stamp), TeamRead::kRead);
  EXPECT_EQ(again.phrases, phrases);
  EXPECT_TRUE(again.failure.empty());
}

TEST_F(TeamLibraryTest, UnchangedFilesAreNotReadAgain) {
  MakeTeam({"one", std::string(900, 'y')});
  TeamLibrary got;
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  TeamLibrary untouched;
  untouched.phrases = {"kept"};
  SlowFileSystem counting(0, team_);
  EXPECT_EQ(Read(&untouched, got.stamp), TeamRead::kUnchanged);
  EXPECT_EQ(untouched.phrases, std::vector<std::string>{"kept"});
  // Open, read, close of each file: a round trip each on a share.
  EXPECT_LE(counting.calls(), 8);
}

TEST_F(TeamLibraryTest, EveryChangeOfTheStoreIsSeen) {
  const std::vector<std::string> start = {"alpha", std::string(700, 'b'), "gamma",
                                          std::string(1200, 'd')};
  struct Case {
    const char* name;
    std::function<bool()> change;
    std::vector<std::string> after;
  } cases[] = {
      {"append", [] { return AppendPhrase("new"); },
       {start[0], start[1], start[2], start[3], "new"}},
      {"import", [] { return AppendPhrases({"i1", "i2"}); },
       {start[0], start[1], start[2], start[3], "i1", "i2"}},
      {"replace longer", [] { return ReplacePhrase(1, std::string(800, 'L')); },
       {std::string(800, 'L'), start[1], start[2], start[3]}},
      {"replace shorter", [] { return ReplacePhrase(4, "s"); }, {start[0], start[1], start[2], "s"}},
      {"replace, same length", [] { return ReplacePhrase(1, "ALPHA"); },
       {"ALPHA", start[1], start[2], start[3]}},
      {"replace, same blocks", [] { return ReplacePhrase(2, std::string(650, 'B')); },
       {start[0], std::string(650, 'B'), start[2], start[3]}},
      {"delete and purge", [] { return DeletePhrase(3); }, {start[0], start[1], start[3]}},
      {"swap of equal lengths", [] { return SwapPhrases(1, 3); },
       {start[2], start[1], start[0], start[3]}},
      {"swap", [] { return SwapPhrases(2, 4); }, {start[0], start[3], start[2], start[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTeam(start);
    TeamLibrary before;
    ASSERT_EQ(Read(&before), TeamRead::kRead);
    {
      OpenedPhraseDb db(TeamDbPath(team_), false);
      ASSERT_TRUE(c.change());
    }
    TeamLibrary after;
    ASSERT_EQ(Read(&after, before.stamp), TeamRead::kRead);
    EXPECT_EQ(after.phrases, c.after);
    EXPECT_NE(after.stamp, before.stamp);
  }
}

TEST_F(TeamLibraryTest, WithoutShareOrCopyOfThisFolderThereIsNothing) {
  TeamLibrary got;
  got.phrases = {"stale"};
  EXPECT_EQ(Read(&got), TeamRead::kNothing);
  EXPECT_TRUE(got.phrases.empty());
  EXPECT_FALSE(got.from_copy);
  EXPECT_FALSE(got.failure.empty());

  // A copy of another team folder is never shown for this one.
  MakeTeam({"ours"});
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  const std::string other = GbkPath(dir_ / "other");
  EXPECT_EQ(ReadTeamLibrary(other, copy_, {}, &got), TeamRead::kNothing);
  EXPECT_TRUE(got.phrases.empty());
  EXPECT_EQ(got.folder, other);
}

// Another program holds the files with writes denied (or the share is read-only): the phrases
// are read all the same, and writable is false; finding that out writes nothing.
TEST_F(TeamLibraryTest, WritableWithoutWriting) {
  MakeTeam({"one"});
  class DenyWrite final : public PassThroughFileSystem {
   public:
    FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
      if (mode != FileMode::kRead && path.find("Mv.") != std::string::npos &&
          path.find("TeamCopy") == std::string::npos) {
        ++refused;
        return FileError::kSharing;
      }
      return native().Open(path, mode, file);
    }
    int refused = 0;
  };
  const std::string data = ReadAll(team_dir_ / "Mv.edb");
  const std::string memo = ReadAll(team_dir_ / "Mv.EDT");
  TeamLibrary got;
  {
    DenyWrite deny;
    ASSERT_EQ(Read(&got), TeamRead::kRead);
    EXPECT_GT(deny.refused, 0);
  }
  EXPECT_EQ(got.phrases, std::vector<std::string>{"one"});
  EXPECT_FALSE(got.writable);
  EXPECT_EQ(ReadAll(team_dir_ / "Mv.edb"), data);
  EXPECT_EQ(ReadAll(team_dir_ / "Mv.EDT"), memo);
}

// A writer's lock is waited for, then reported: never another phrase, never a torn list.
TEST_F(TeamLibraryTest, ALockIsWaitedForThenReported) {
  MakeTeam({"one", "two"});
  TeamLibrary first;
  ASSERT_EQ(Read(&first), TeamRead::kRead);
  {
    OpenedPhraseDb db(TeamDbPath(team_), false);
    ASSERT_TRUE(ReplacePhrase(2, "TWO"));
  }
  {
    OtherOpen writer(TeamDbPath(team_));
    ASSERT_EQ(writer.Lock(16, 1), FileError::kNone);
    std::thread release([&writer] {
      SleepMs(300);
      writer.Unlock();
    });
    TeamLibrary got;
    EXPECT_EQ(Read(&got, first.stamp), TeamRead::kRead);
    release.join();
    EXPECT_EQ(got.phrases, (std::vector<std::string>{"one", "TWO"}));
  }
  OtherOpen writer(GbkPath(team_dir_ / "Mv.EDT"));
  ASSERT_EQ(writer.Lock(512, 1), FileError::kNone);
  TeamLibrary got;
  std::int64_t start = MonotonicMs();
  EXPECT_EQ(Read(&got, {}), TeamRead::kFromCopy);
  EXPECT_GE(MonotonicMs() - start, kDbLockWaitMs);
  EXPECT_EQ(got.phrases, (std::vector<std::string>{"one", "TWO"}));
  EXPECT_EQ(got.failure, Utf8ToGbk("团队语句库正被别人修改，请稍后再试"));
}

// 10,000 phrases are read in a few large reads, not a few calls a phrase.
TEST_F(TeamLibraryTest, AWholeReadTakesFewCalls) {
  std::vector<std::string> phrases;
  for (std::size_t i = 0; i < 10000; ++i) {
    phrases.push_back(std::string(20 + i % 600, static_cast<char>('a' + i % 26)));
  }
  MakeTeam(phrases);
  SlowFileSystem counting(0, team_);
  TeamLibrary got;
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  EXPECT_EQ(got.phrases.size(), phrases.size());
  EXPECT_LE(counting.calls(), 50);  // 40 when written
}

// Whatever call fails while a changed library is read and copied, the copy afterwards is the
// old one or the new one, whole.
TEST_F(TeamLibraryTest, ACutLeavesTheOldCopyOrTheNew) {
  const std::vector<std::string> old_phrases = {"old", std::string(600, 'o')};
  const std::vector<std::string> new_phrases = {"new", std::string(600, 'n'), "more"};
  auto setup = [&] {
    DbCloseAll();
    fs::remove_all(dir_ / "local");
    MakeTeam(old_phrases);
    TeamLibrary got;
    ASSERT_EQ(Read(&got), TeamRead::kRead);
    MakeTeam(new_phrases);
  };
  ForEveryFault(
      setup,
      [&] {
        TeamLibrary got;
        TeamRead result = Read(&got);
        return std::make_pair(result, got.phrases);
      },
      [&](const std::pair<TeamRead, std::vector<std::string>>& outcome, Fault) {
        // A persistent fault fails the copy's read too: nothing, which is no wrong phrase.
        if (outcome.first == TeamRead::kRead) {
          EXPECT_EQ(outcome.second, new_phrases);
        } else if (outcome.first == TeamRead::kFromCopy) {
          EXPECT_EQ(outcome.second, old_phrases);
        } else {
          EXPECT_TRUE(outcome.second.empty());
        }
        Unplug();
        TeamLibrary copy;
        EXPECT_EQ(Read(&copy), TeamRead::kFromCopy);
        EXPECT_TRUE(copy.phrases == old_phrases || copy.phrases == new_phrases);
        PlugBack();
      });
}

}  // namespace
}  // namespace mv::test
