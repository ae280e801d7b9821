// The team library read: the stamp that spares a read, a read that sees every change, the copy
// kept after the read and shown while the share is gone, writable found without writing, a
// copy that a cut leaves whole, and a folder that holds no library yet.
#include "store/team_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

  // As the list's reader does it: the read, then the copy of a good one.
  TeamRead Read(TeamLibrary* out, const TeamStamp& last = {}) {
    const TeamRead read = ReadTeamLibrary(team_, copy_, last, out);
    if (read == TeamRead::kRead) KeepTeamCopy(copy_, *out);
    return read;
  }

  std::vector<std::string> TeamFolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(team_dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The share gone as a share goes: the folder renamed away.
  void Unplug() { fs::rename(team_dir_, dir_ / "away"); }
  void PlugBack() { fs::rename(dir_ / "away", team_dir_); }

  fs::path team_dir_;
  std::string team_;
  std::string copy_;
};

// Writes under a folder: what the copy costs, which must come after the phrases are read.
class WatchWrites final : public PassThroughFileSystem {
 public:
  explicit WatchWrites(std::string folder) : folder_(std::move(folder)) {}
  int writes() const { return writes_; }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    if (mode != FileMode::kRead) Note(path);
    return native().Open(path, mode, file);
  }
  FileError CreateFolder(const std::string& path) override {
    Note(path);
    return native().CreateFolder(path);
  }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    Note(to);
    return native().Rename(from, to, replace);
  }
  FileError Remove(const std::string& path) override {
    Note(path);
    return native().Remove(path);
  }

 private:
  void Note(const std::string& path) {
    if (path.compare(0, folder_.size(), folder_) == 0) ++writes_;
  }
  std::string folder_;
  std::atomic<int> writes_{0};
};

// A folder this user may only read: every file made there is refused.
class DenyCreate final : public PassThroughFileSystem {
 public:
  explicit DenyCreate(std::string folder) : folder_(std::move(folder)) {}
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    if (mode == FileMode::kCreate && path.compare(0, folder_.size(), folder_) == 0) {
      return FileError::kAccessDenied;
    }
    return native().Open(path, mode, file);
  }

 private:
  std::string folder_;
};

TEST_F(TeamLibraryTest, ReadsThePhrasesThenKeepsACopy) {
  const std::vector<std::string> phrases = {"one", std::string(1300, 'x'), "", kDefaultPhrase2};
  MakeTeam(phrases);
  TeamLibrary got;
  {
    // The phrases are the caller's before the copy's first write (its barriers take long).
    WatchWrites copy_writes(copy_);
    ASSERT_EQ(ReadTeamLibrary(team_, copy_, {}, &got), TeamRead::kRead);
    EXPECT_EQ(copy_writes.writes(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "local"));
    ASSERT_TRUE(KeepTeamCopy(copy_, got));
    EXPECT_GT(copy_writes.writes(), 0);
  }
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
  EXPECT_FALSE(KeepTeamCopy(copy_, copy)) << "a copy is never copied over itself";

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

// Files that anyone on the team could have damaged (a cut copy, another program's bytes) read
// as a share that cannot be read: the copy's phrases, marked as a copy with the reason, and
// the team's files left as they are. (Read as a program just started reads, with no stamp: a
// memo file cut behind its header leaves the stamp as it was, and a reader that has the rows
// keeps them.)
TEST_F(TeamLibraryTest, GarbageOrTruncatedFilesShowTheCopy) {
  const std::vector<std::string> phrases = {"one", std::string(1300, 'x'), "", "four"};
  MakeTeam(phrases);
  TeamLibrary good;
  ASSERT_EQ(Read(&good), TeamRead::kRead);
  const fs::path data = team_dir_ / "Mv.edb";
  const fs::path memo = team_dir_ / "Mv.EDT";
  const std::string data_bytes = ReadAll(data);
  const std::string memo_bytes = ReadAll(memo);
  const std::string garbage(700, '\x5A');
  const struct {
    const char* name;
    std::string data;
    std::string memo;
  } cases[] = {
      {"data file of garbage", garbage, memo_bytes},
      {"memo file of garbage", data_bytes, garbage},
      {"data file empty", "", memo_bytes},
      {"data file cut inside its header", data_bytes.substr(0, 100), memo_bytes},
      {"data file cut inside its fields", data_bytes.substr(0, 150), memo_bytes},
      {"memo file empty", data_bytes, ""},
      {"memo file cut inside its header", data_bytes, memo_bytes.substr(0, 20)},
      {"memo file cut before the long phrase's blocks", data_bytes, memo_bytes.substr(0, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(data, c.data);
    WriteAll(memo, c.memo);
    TeamLibrary got;
    ASSERT_EQ(Read(&got), TeamRead::kFromCopy);
    EXPECT_EQ(got.phrases, phrases);
    EXPECT_TRUE(got.from_copy);
    EXPECT_FALSE(got.writable);
    EXPECT_FALSE(got.failure.empty());
    EXPECT_EQ(ReadAll(data), c.data) << "the read changed the team's files";
    EXPECT_EQ(ReadAll(memo), c.memo) << "the read changed the team's files";
  }
}

TEST_F(TeamLibraryTest, WithoutShareOrCopyOfThisFolderThereIsNothing) {
  TeamLibrary got;
  got.phrases = {"stale"};
  Unplug();
  EXPECT_EQ(Read(&got), TeamRead::kNothing);
  EXPECT_TRUE(got.phrases.empty());
  EXPECT_FALSE(got.from_copy);
  EXPECT_FALSE(got.failure.empty());
  PlugBack();

  // No team library set: nothing, and nothing wrong (not a read of Mv.edb in the working folder).
  EXPECT_EQ(ReadTeamLibrary("", copy_, {}, &got), TeamRead::kNothing);
  EXPECT_TRUE(got.failure.empty());

  // A copy of another team folder is never shown for this one.
  MakeTeam({"ours"});
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  const std::string other = GbkPath(dir_ / "other");
  EXPECT_EQ(ReadTeamLibrary(other, copy_, {}, &got), TeamRead::kNothing);
  EXPECT_TRUE(got.phrases.empty());
  EXPECT_EQ(got.folder, other);
}

// A folder that is there but holds no library yet (a lead setting one up) is empty, not a share
// that cannot be reached: no rows, no failure, not the old copy, and whether this user may
// make the library there. Reading it makes nothing.
TEST_F(TeamLibraryTest, AFolderWithoutALibraryIsEmpty) {
  MakeTeam({"before"});
  TeamLibrary first;
  ASSERT_EQ(Read(&first), TeamRead::kRead);  // a copy of this folder exists
  fs::remove(team_dir_ / "Mv.edb");
  fs::remove(team_dir_ / "Mv.EDT");
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "read-only");
    std::optional<DenyCreate> read_only;
    if (!writable) read_only.emplace(team_);
    TeamLibrary got;
    got.phrases = {"stale"};
    EXPECT_EQ(Read(&got, first.stamp), TeamRead::kEmpty);
    EXPECT_EQ(got.folder, team_);
    EXPECT_TRUE(got.phrases.empty());
    EXPECT_FALSE(got.from_copy);
    EXPECT_EQ(got.writable, writable);
    EXPECT_TRUE(got.failure.empty()) << got.failure;
    EXPECT_TRUE(got.stamp.bytes.empty());
    EXPECT_TRUE(TeamFolderNames().empty());
  }

  // A memo file without its data file is a library that cannot be read, not a missing one.
  WriteAll(team_dir_ / "Mv.EDT", std::string(512, '\0'));
  TeamLibrary got;
  EXPECT_EQ(Read(&got), TeamRead::kFromCopy);
  EXPECT_EQ(got.phrases, std::vector<std::string>{"before"});
  fs::remove(team_dir_ / "Mv.EDT");
  // And a share that is away stays away.
  Unplug();
  EXPECT_EQ(Read(&got), TeamRead::kFromCopy);
  PlugBack();
}

// The first team phrase's add makes the library; one that another user made meanwhile is kept
// and used; a folder this user may not write is told, and holds nothing afterwards.
TEST_F(TeamLibraryTest, TheFirstPhraseMakesTheLibraryAndKeepsAnotherUsers) {
  ASSERT_TRUE(CreateTeamLibrary(team_));
  EXPECT_EQ(TeamFolderNames(), (std::vector<std::string>{"Mv.EDT", "Mv.edb"}));
  TeamLibrary got;
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  EXPECT_TRUE(got.phrases.empty());
  {
    OpenedPhraseDb db(TeamDbPath(team_), false);
    ASSERT_TRUE(AppendPhrase("first"));
  }
  ASSERT_TRUE(CreateTeamLibrary(team_));  // there already: kept as it is
  ASSERT_EQ(Read(&got, got.stamp), TeamRead::kRead);
  EXPECT_EQ(got.phrases, std::vector<std::string>{"first"});

  // Another user's library lands between our look and our rename.
  fs::remove(team_dir_ / "Mv.edb");
  fs::remove(team_dir_ / "Mv.EDT");
  class OtherUserFirst final : public PassThroughFileSystem {
   public:
    explicit OtherUserFirst(std::function<void()> make) : make_(std::move(make)) {}
    FileError Rename(const std::string& from, const std::string& to, bool replace) override {
      if (make_) std::exchange(make_, nullptr)();
      return native().Rename(from, to, replace);
    }

   private:
    std::function<void()> make_;
  };
  {
    OtherUserFirst other([this] { MakeTeam({"theirs"}); });
    EXPECT_TRUE(CreateTeamLibrary(team_));
  }
  ASSERT_EQ(Read(&got), TeamRead::kRead);
  EXPECT_EQ(got.phrases, std::vector<std::string>{"theirs"});
  EXPECT_EQ(TeamFolderNames(), (std::vector<std::string>{"Mv.EDT", "Mv.edb"}));

  // No right to make files there: refused with the reason, nothing left behind.
  fs::remove(team_dir_ / "Mv.edb");
  fs::remove(team_dir_ / "Mv.EDT");
  {
    DenyCreate deny(team_);
    EXPECT_FALSE(CreateTeamLibrary(team_));
    EXPECT_NE(DbLastError(), dberr::kOk);
  }
  EXPECT_TRUE(TeamFolderNames().empty());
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
  ASSERT_EQ(ReadTeamLibrary(team_, "", {}, &got), TeamRead::kRead);  // no copy: not the share's
  EXPECT_EQ(got.phrases, phrases);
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
