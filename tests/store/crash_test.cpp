// Crash consistency of the phrase store. Each operation is cut at every one of its writes,
// and inside a write at every sector boundary (a crash keeps whole sectors): the writes
// before the cut reach the disk, nothing after it. After each cut the full check classifies
// the files, and reading them back must show every phrase but the one being changed as it
// was. The user then goes on working on the files (an append, a replace, a delete), and the
// repair makes them sound; neither may lose any phrase that survived the cut.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "store/db_check.h"
#include "store/db_repair.h"
#include "tests/store/pass_through_fs.h"
#include "tests/store/store_test_util.h"

namespace mv::test {
namespace {

constexpr std::int64_t kSector = 512;

// Writes up to write number `cut` (from 0) reach the disk, that one only its first `kept`
// bytes, none after it. A resize counts as a write. With cut -1 every write goes through
// and each is recorded.
class CrashFileSystem final : public test::PassThroughFileSystem {
 public:
  struct Write {
    std::int64_t offset;
    std::size_t size;
  };

  explicit CrashFileSystem(int cut = -1, std::size_t kept = 0)
      : cut_(cut), kept_(kept) {}

  const std::vector<Write>& writes() const { return writes_; }

  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    int n = Next(offset, size);
    if (cut_ < 0 || n < cut_) return native().WriteAt(file, offset, data, size);
    if (n == cut_ && kept_ > 0) native().WriteAt(file, offset, data, std::min(kept_, size));
    return FileError::kHardware;
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    int n = Next(size, 0);
    if (cut_ < 0 || n < cut_) return native().Resize(file, size);
    return FileError::kHardware;
  }
  // Here every write before the cut is on the disk in order: a barrier has nothing to add.
  FileError Sync(FileHandle) override { return FileError::kNone; }

 private:
  int Next(std::int64_t offset, std::size_t size) {
    writes_.push_back({offset, size});
    return static_cast<int>(writes_.size()) - 1;
  }

  int cut_;
  std::size_t kept_;
  std::vector<Write> writes_;
};

// Where a write can be cut: before it, and after each whole sector inside it.
std::vector<std::size_t> CutPoints(const CrashFileSystem::Write& w) {
  std::vector<std::size_t> points = {0};
  std::int64_t end = w.offset + static_cast<std::int64_t>(w.size);
  for (std::int64_t s = (w.offset / kSector + 1) * kSector; s < end; s += kSector) {
    points.push_back(static_cast<std::size_t>(s - w.offset));
  }
  return points;
}

// A power loss, as SQLite's crash simulation has it: what was written since a file's last
// barrier (Sync) may reach the disk or not, sector by sector (each 512-byte sector of the file
// that a write touches), in any order; a resize lands whole or not at all. Everything goes to
// the files at once, with the bytes it replaced kept, so that PowerLoss can take the writes
// since each file's last barrier back and then let a random part of their sectors land. Writes
// from number `cut` on fail: the process died there.
class PowerLossFileSystem final : public test::PassThroughFileSystem {
 public:
  explicit PowerLossFileSystem(int cut) : cut_(cut) {}

  int writes() const { return writes_; }

  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    FileError error = native().Open(path, mode, file);
    if (error == FileError::kNone) paths_[*file] = path;
    return error;
  }
  FileError WriteAt(FileHandle file, std::int64_t offset, const void* data,
                    std::size_t size) override {
    if (Dead()) return FileError::kHardware;
    Pending p = Before(file, offset, size);
    p.bytes.assign(static_cast<const char*>(data), size);
    pending_.push_back(std::move(p));
    return native().WriteAt(file, offset, data, size);
  }
  FileError Resize(FileHandle file, std::int64_t size) override {
    if (Dead()) return FileError::kHardware;
    std::int64_t old_size = 0;
    native().Size(file, &old_size);
    Pending p =
        Before(file, size, static_cast<std::size_t>(std::max<std::int64_t>(0, old_size - size)));
    p.resize = true;
    p.new_size = size;
    pending_.push_back(std::move(p));
    return native().Resize(file, size);
  }
  FileError Sync(FileHandle file) override {
    if (cut_ >= 0 && writes_ >= cut_) return FileError::kHardware;
    const std::string& path = paths_[file];
    std::erase_if(pending_, [&path](const Pending& p) { return p.path == path; });
    return FileError::kNone;
  }

  // Takes back every write since its file's last barrier, then lets each sector of them (and
  // each resize) land or not, in a random order. Returns how many landed.
  int PowerLoss(std::mt19937& rng) {
    for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) {
      Apply(p->path, p->offset, p->old, p->old_size, true);
    }
    struct Piece {
      const Pending* write;
      std::size_t from, to;  // the bytes of the write within one sector
    };
    std::vector<Piece> landing;
    for (const Pending& p : pending_) {
      std::size_t from = 0;
      do {
        auto sector_end = static_cast<std::size_t>(
            ((p.offset + static_cast<std::int64_t>(from)) / kSector + 1) * kSector - p.offset);
        std::size_t to = std::min(p.bytes.size(), sector_end);
        if (rng() % 2 == 0) landing.push_back({&p, from, to});
        from = to;
      } while (from < p.bytes.size());
    }
    std::shuffle(landing.begin(), landing.end(), rng);
    for (const Piece& piece : landing) {
      const Pending& p = *piece.write;
      if (p.resize) {
        Apply(p.path, 0, {}, p.new_size, true);
      } else {
        Apply(p.path, p.offset + static_cast<std::int64_t>(piece.from),
              p.bytes.substr(piece.from, piece.to - piece.from), -1, false);
      }
    }
    pending_.clear();
    return static_cast<int>(landing.size());
  }

 private:
  struct Pending {
    std::string path;
    std::int64_t offset = 0;
    std::string old;  // the bytes the write or cut replaced
    std::int64_t old_size = 0;
    bool resize = false;
    std::int64_t new_size = 0;
    std::string bytes;  // what the write wrote
  };

  bool Dead() {
    int n = writes_++;
    return cut_ >= 0 && n >= cut_;
  }

  Pending Before(FileHandle file, std::int64_t offset, std::size_t size) {
    Pending p;
    p.path = paths_[file];
    p.offset = offset;
    native().Size(file, &p.old_size);
    p.old.resize(size);
    std::size_t done = 0;
    native().ReadAt(file, offset, p.old.data(), size, &done);
    p.old.resize(done);
    return p;
  }

  // Writes bytes at offset, then (size >= 0, `exact`) cuts or grows the file to size.
  static void Apply(const std::string& path, std::int64_t offset, const std::string& bytes,
                    std::int64_t size, bool exact) {
    FileHandle f = kNoFile;
    if (native().Open(path, FileMode::kReadWrite, &f) != FileError::kNone) {
      ADD_FAILURE() << "the power loss cannot reach " << path;
      return;
    }
    std::int64_t now = 0;
    native().Size(f, &now);
    if (size >= 0 && size > now) native().Resize(f, size);
    if (!bytes.empty()) native().WriteAt(f, offset, bytes.data(), bytes.size());
    if (size >= 0 && exact) native().Resize(f, size);
    native().Close(f);
  }

  int cut_;
  int writes_ = 0;
  std::map<FileHandle, std::string> paths_;
  std::vector<Pending> pending_;
};

std::string Phrase(std::size_t length, char c) {
  std::string text(length, c);
  for (std::size_t i = 0; i < length; i += 97) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

using Phrases = std::vector<std::string>;

struct Operation {
  const char* name;
  std::function<void()> run;
  Phrases after;     // the phrases when the operation completes
  int changed = -1;  // index (from 0) of the phrase it changes, adds or removes
};

// The state of the files after a cut, in words.
std::string Classify(const DbCheckResult& check) {
  if (check.clean()) return "sound";
  std::set<std::string> kinds;
  for (const DbFault& f : check.faults) {
    switch (f.kind) {
      case DbFaultKind::kLeakedBlocks:
        kinds.insert("leaked blocks");
        break;
      case DbFaultKind::kTailBytes:
        kinds.insert("tail bytes");
        break;
      case DbFaultKind::kMarkedDeleted:
        kinds.insert("unpurged record");
        break;
      case DbFaultKind::kSerialZero:
      case DbFaultKind::kSerialTooHigh:
        kinds.insert("stale serial");
        break;
      case DbFaultKind::kFreeCount:
        kinds.insert("stale free list");
        break;
      case DbFaultKind::kBlockShared:
        kinds.insert(f.record == 0 || f.other_record == 0 ? "stale free list" : "shared blocks");
        break;
      default:
        kinds.insert(f.record == 0 ? "stale free list" : "damaged chain");
        break;
    }
  }
  std::string out = check.sound() ? "sound with leftovers: " : "";
  bool first = true;
  for (const std::string& k : kinds) {
    out += (first ? "" : ", ") + k;
    first = false;
  }
  return out;
}

class CrashTest : public StoreTest {
 protected:
  // Phrase 2 (1100 bytes) is deleted so that a free list of three blocks sits in the middle
  // of the memo file; the last phrase holds the last block.
  void SetUp() override {
    StoreTest::SetUp();
    MakePhrases({kDefaultPhrase1, Phrase(1100, 'x'), Phrase(600, 'b'), kDefaultPhrase2,
                 Phrase(1200, 'd'), Phrase(10, 'e')});
    ASSERT_TRUE(OpenPhraseDb(db_));
    ASSERT_TRUE(DeletePhrase(2));
    ClosePhraseDb();
    initial_ = ReadPhrases();
    ASSERT_EQ(initial_.size(), 5u);
    ASSERT_TRUE(CheckRecordDb(db_).clean());
    data_ = Data();
    memo_ = Memo();
  }

  Phrases ReadPhrases() {
    Phrases out;
    EXPECT_TRUE(OpenPhraseDb(db_));
    int total = PhraseTotal();
    for (int n = 1; n <= total; ++n) out.push_back(ReadPhrase(n));
    ClosePhraseDb();
    return out;
  }

  // Numbers (from 0) of the records marked deleted, which the next purge removes.
  std::set<std::size_t> MarkedRecords() {
    std::string data = Data();
    std::set<std::size_t> marked;
    for (std::size_t k = 0; 188 + 8 * k + 8 <= data.size(); ++k) {
      if (I32At(data, 188 + 8 * k) < 0) marked.insert(k);
    }
    return marked;
  }

  // Numbers (from 0) of the records that repeat an earlier record byte for byte, serial
  // included: copies that a purge cut after moving records up leaves behind.
  std::set<std::size_t> CopiedRecords() {
    std::string data = Data();
    std::set<std::string> seen;
    std::set<std::size_t> copies;
    for (std::size_t k = 0; 188 + 8 * k + 8 <= data.size(); ++k) {
      if (!seen.insert(data.substr(188 + 8 * k, 8)).second) copies.insert(k);
    }
    return copies;
  }

  // The repair, which keeps a copy of damaged files beside them; the copy is removed so that
  // every cut starts alike.
  void Repair() {
    DbRepairResult repair = RepairRecordDb(db_);
    if (!repair.kept_copy.empty()) {
      fs::remove(repair.kept_copy);
      fs::remove(MemoFilePath(repair.kept_copy));
    }
  }

  void Restore() {
    WriteAll(edb_, data_);
    WriteAll(edt_, memo_);
  }

  void RunCut(const Operation& op, int cut, std::size_t kept) {
    CrashFileSystem crash(cut, kept);
    if (OpenPhraseDb(db_)) op.run();
    DbCloseAll();
  }

  // Every phrase but the changed one is as before or as after the operation; says what
  // became of the changed one.
  std::string CompareAfterCut(const Operation& op, const Phrases& got) {
    auto same_except = [&](const Phrases& want, int skip) {
      if (got.size() != want.size()) return false;
      for (std::size_t i = 0; i < want.size(); ++i) {
        if (static_cast<int>(i) != skip && got[i] != want[i]) return false;
      }
      return true;
    };
    if (got == initial_) return "old";
    if (got == op.after) return "new";
    bool grows = op.after.size() > initial_.size();
    bool shrinks = op.after.size() < initial_.size();
    if (same_except(initial_, shrinks ? op.changed : grows ? -1 : op.changed)) return "lost";
    if (same_except(op.after, grows ? op.changed : -1)) return "lost";
    // A purge cut after (or while) it moved the records up but before it wrote the new
    // count: every phrase is there, and one of them twice (both copies share its blocks).
    if (shrinks && got.size() == op.after.size() + 1) {
      for (std::size_t i = 1; i < got.size(); ++i) {
        Phrases once = got;
        once.erase(once.begin() + static_cast<std::ptrdiff_t>(i));
        if (got[i] == got[i - 1] && once == op.after) return "gone, one phrase doubled";
      }
    }
    ADD_FAILURE() << "a phrase other than the changed one was lost";
    return "OTHER PHRASE LOST";
  }

  // What the user does next, on the model too: append, replace phrase 1, delete phrase 2
  // (its purge removes the records a cut left marked), delete the last phrase and shorten
  // the new last one. The changed phrase is not compared.
  void FollowUp(const Phrases& after_cut, std::size_t changed) {
    struct Entry {
      std::string text;
      bool compare;
    };
    std::vector<Entry> model;
    for (std::size_t i = 0; i < after_cut.size(); ++i)
      model.push_back({after_cut[i], i != changed});
    std::set<std::size_t> marked = MarkedRecords();
    const std::string appended = Phrase(1300, 'f');
    const std::string replacement = Phrase(900, 'g');
    const std::string shortened = Phrase(5, 'h');
    ASSERT_TRUE(OpenPhraseDb(db_));
    AppendPhrase(appended);
    model.push_back({appended, true});
    ReplacePhrase(1, replacement);
    model[0] = {replacement, true};
    DeletePhrase(2);
    marked.insert(1);
    std::vector<Entry> kept;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (marked.count(i) == 0) kept.push_back(model[i]);
    }
    DeletePhrase(static_cast<int>(kept.size()));
    kept.pop_back();
    ReplacePhrase(static_cast<int>(kept.size()), shortened);
    kept.back() = {shortened, true};
    ClosePhraseDb();

    Phrases got = ReadPhrases();
    ASSERT_EQ(got.size(), kept.size()) << "after going on working";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].compare) {
        EXPECT_EQ(got[i], kept[i].text) << "phrase " << i + 1 << " after going on";
      }
    }

    // The repair makes the files sound and keeps what reads, but for the copies of records
    // (serial included) that a cut purge left behind.
    Phrases repaired = got;
    std::set<std::size_t> copies = CopiedRecords();
    for (auto k = copies.rbegin(); k != copies.rend(); ++k) {
      repaired.erase(repaired.begin() + static_cast<std::ptrdiff_t>(*k));
    }
    Repair();
    DbCheckResult check = CheckRecordDb(db_);
    EXPECT_TRUE(check.clean()) << (check.faults.empty() ? "" : DbFaultText(check.faults.front()));
    EXPECT_EQ(ReadPhrases(), repaired) << "the repair changed what reads";
  }

  void CutEverywhere(const Operation& op) {
    std::vector<CrashFileSystem::Write> writes;
    {
      Restore();
      CrashFileSystem record;
      ASSERT_TRUE(OpenPhraseDb(db_));
      op.run();
      ClosePhraseDb();
      writes = record.writes();
    }
    ASSERT_EQ(ReadPhrases(), op.after) << "the operation itself";
    ASSERT_TRUE(CheckRecordDb(db_).clean());

    std::map<std::string, int> outcomes;
    int points = 0;
    for (std::size_t w = 0; w < writes.size(); ++w) {
      for (std::size_t kept : CutPoints(writes[w])) {
        SCOPED_TRACE(testing::Message()
                     << op.name << ": cut in write " << w << " (offset " << writes[w].offset << ", "
                     << writes[w].size << " bytes) after " << kept << " bytes");
        ++points;
        Restore();
        RunCut(op, static_cast<int>(w), kept);
        std::string state = Classify(CheckRecordDb(db_));
        Phrases got = ReadPhrases();
        std::string phrase = CompareAfterCut(op, got);
        ++outcomes[state + "; changed phrase " + phrase];
        // Whatever it reads now, the changed phrase may still point into blocks the cut
        // left free: what becomes of it later is not compared, every other phrase is.
        std::size_t changed = static_cast<std::size_t>(op.changed);
        if (phrase == "gone, one phrase doubled" || got.size() < initial_.size()) {
          changed = got.size();
        }
        const std::string cut_data = Data();
        const std::string cut_memo = Memo();
        FollowUp(got, changed);

        // Or the user runs the repair first: every phrase that read after the cut still
        // reads, but for what the cut purge was removing (records marked deleted, and the
        // copies of records it had moved up).
        WriteAll(edb_, cut_data);
        WriteAll(edt_, cut_memo);
        Phrases repaired = got;
        std::set<std::size_t> copies = CopiedRecords();
        std::set<std::size_t> marked = MarkedRecords();
        copies.insert(marked.begin(), marked.end());
        for (auto k = copies.rbegin(); k != copies.rend(); ++k) {
          repaired.erase(repaired.begin() + static_cast<std::ptrdiff_t>(*k));
        }
        Repair();
        DbCheckResult check = CheckRecordDb(db_);
        EXPECT_TRUE(check.clean())
            << (check.faults.empty() ? "" : DbFaultText(check.faults.front()));
        EXPECT_EQ(ReadPhrases(), repaired) << "the repair right after the cut";
      }
    }
    std::printf("%s: %zu writes, %d cut points\n", op.name, writes.size(), points);
    for (const auto& [what, count] : outcomes) std::printf("  %3d  %s\n", count, what.c_str());
  }

  // A power loss at every write of the operation, several ways each: whatever landed, every
  // phrase but the changed one reads as before, and the repair makes the files clean without
  // losing what read (but for what a cut purge was removing). Some trials must have lost
  // writes, or the power loss tested nothing.
  void PowerLossEverywhere(const Operation& op) {
    int writes = 0;
    {
      Restore();
      PowerLossFileSystem count(-1);
      ASSERT_TRUE(OpenPhraseDb(db_));
      op.run();
      ClosePhraseDb();
      writes = count.writes();
    }
    std::mt19937 rng(7);
    std::map<std::string, int> outcomes;
    int lossy = 0;  // trials whose files differ from what the process wrote
    for (int cut = 0; cut <= writes; ++cut) {
      for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(testing::Message()
                     << op.name << ": power lost at write " << cut << ", trial " << trial);
        Restore();
        {
          PowerLossFileSystem power(cut);
          if (OpenPhraseDb(db_)) op.run();
          DbCloseAll();
          const std::string written = Data() + Memo();
          power.PowerLoss(rng);
          if (Data() + Memo() != written) ++lossy;
        }
        std::string state = Classify(CheckRecordDb(db_));
        Phrases got = ReadPhrases();
        ++outcomes[state + "; changed phrase " + CompareAfterCut(op, got)];
        Phrases repaired = got;
        std::set<std::size_t> copies = CopiedRecords();
        std::set<std::size_t> marked = MarkedRecords();
        copies.insert(marked.begin(), marked.end());
        for (auto k = copies.rbegin(); k != copies.rend(); ++k) {
          repaired.erase(repaired.begin() + static_cast<std::ptrdiff_t>(*k));
        }
        Repair();
        DbCheckResult check = CheckRecordDb(db_);
        EXPECT_TRUE(check.clean())
            << (check.faults.empty() ? "" : DbFaultText(check.faults.front()));
        EXPECT_EQ(ReadPhrases(), repaired) << "the repair after the power loss";
      }
    }
    EXPECT_GT(lossy, 0) << op.name << ": no trial lost a write";
    std::printf("%s, power loss: %d writes, %d trials, %d lost writes\n", op.name, writes,
                6 * (writes + 1), lossy);
    for (const auto& [what, count] : outcomes) std::printf("  %3d  %s\n", count, what.c_str());
  }

  Phrases With(std::size_t index, const std::string& text) const {
    Phrases p = initial_;
    p[index] = text;
    return p;
  }

  Phrases initial_;
  std::string data_;
  std::string memo_;
};

TEST_F(CrashTest, AppendShortTakesTheFreeHead) {
  const std::string text = Phrase(20, 'n');
  Phrases after = initial_;
  after.push_back(text);
  CutEverywhere({"append 20 bytes", [&] { AppendPhrase(text); }, after, 5});
}

TEST_F(CrashTest, AppendLongTakesTheFreeListAndGrows) {
  const std::string text = Phrase(1800, 'n');
  Phrases after = initial_;
  after.push_back(text);
  CutEverywhere({"append 1800 bytes", [&] { AppendPhrase(text); }, after, 5});
}

// Several phrases appended at once: a cut leaves all of them or none.
TEST_F(CrashTest, AppendManyAllOrNone) {
  const Phrases texts = {Phrase(20, 'p'), Phrase(1800, 'q'), "", Phrase(700, 'r')};
  Phrases after = initial_;
  after.insert(after.end(), texts.begin(), texts.end());
  CutEverywhere({"append 4 phrases at once", [&] { AppendPhrases(texts); }, after, 5});
}

TEST_F(CrashTest, ModifyLonger) {
  const std::string text = Phrase(1400, 'm');
  CutEverywhere({"modify 600 -> 1400 bytes", [&] { ReplacePhrase(2, text); }, With(1, text), 1});
}

TEST_F(CrashTest, ModifySameBlocks) {
  const std::string text = Phrase(30, 'm');
  CutEverywhere({"modify 28 -> 30 bytes", [&] { ReplacePhrase(1, text); }, With(0, text), 0});
}

TEST_F(CrashTest, ModifyShorter) {
  const std::string text = Phrase(100, 'm');
  CutEverywhere({"modify 1200 -> 100 bytes", [&] { ReplacePhrase(4, text); }, With(3, text), 3});
}

TEST_F(CrashTest, ModifyEmpty) {
  CutEverywhere({"modify 38 -> empty", [&] { ReplacePhrase(3, ""); }, With(2, ""), 2});
}

TEST_F(CrashTest, ModifyEmptyTrimsTheLastBlock) {
  CutEverywhere({"modify last -> empty", [&] { ReplacePhrase(5, ""); }, With(4, ""), 4});
}

TEST_F(CrashTest, DeleteAndPurge) {
  for (int n : {1, 2, 5}) {
    Restore();
    Phrases after = initial_;
    after.erase(after.begin() + (n - 1));
    std::string name = "delete phrase " + std::to_string(n);
    CutEverywhere({name.c_str(), [&] { DeletePhrase(n); }, after, n - 1});
  }
}

// A cut just before the memo header's write leaves the free list leading into blocks the
// cut append filled. The next append must not write into them as if free, and need not leak
// them either: the free list is rebuilt from the chains in use, so the new phrase takes the
// cut one's blocks and the memo file does not grow.
TEST_F(CrashTest, FreeListLeadingIntoWrittenBlocksIsRebuilt) {
  const std::string lost = Phrase(1300, 'n');
  std::vector<CrashFileSystem::Write> writes;
  {
    CrashFileSystem record;
    ASSERT_TRUE(OpenPhraseDb(db_));
    ASSERT_TRUE(AppendPhrase(lost));
    ClosePhraseDb();
    writes = record.writes();
  }
  auto header = std::find_if(writes.begin(), writes.end(), [](const CrashFileSystem::Write& w) {
    return w.offset == 0 && w.size == 32;
  });
  ASSERT_NE(header, writes.end());
  Restore();
  RunCut({"append", [&] { AppendPhrase(lost); }, {}, 5}, static_cast<int>(header - writes.begin()),
         0);
  ASSERT_EQ(ReadPhrases(), initial_);
  const std::size_t memo_size = Memo().size();

  const std::string next = Phrase(1400, 'p');
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(AppendPhrase(next));
  ClosePhraseDb();
  Phrases want = initial_;
  want.push_back(next);
  EXPECT_EQ(ReadPhrases(), want);
  EXPECT_EQ(Memo().size(), memo_size);
  DbCheckResult check = CheckRecordDb(db_);
  EXPECT_TRUE(check.clean()) << (check.faults.empty() ? "" : DbFaultText(check.faults.front()));
}

// Eighty records: the purge moves them up with one write that crosses a sector boundary,
// so it is also cut inside, and torn by a power loss (with six records every write of the
// data file lies in its first sector).
TEST_F(CrashTest, DeleteFromALongList) {
  ASSERT_TRUE(OpenPhraseDb(db_));
  for (int i = 0; i < 75; ++i) ASSERT_TRUE(AppendPhrase("phrase " + std::to_string(i)));
  ClosePhraseDb();
  initial_ = ReadPhrases();
  data_ = Data();
  memo_ = Memo();
  Phrases after = initial_;
  after.erase(after.begin() + 2);
  const Operation op = {"delete phrase 3 of 80", [] { DeletePhrase(3); }, after, 2};
  CutEverywhere(op);
  PowerLossEverywhere(op);
}

// Writes after the last barrier lost, reordered or torn by a power loss.
TEST_F(CrashTest, PowerLossLosesAtMostThePhraseBeingChanged) {
  const std::string longer = Phrase(1400, 'm');
  const std::string shorter = Phrase(100, 'm');
  const std::string appended = Phrase(1800, 'n');
  Phrases append = initial_;
  append.push_back(appended);
  Phrases deleted = initial_;
  deleted.erase(deleted.begin() + 1);
  const Phrases many = {Phrase(20, 'p'), Phrase(1800, 'q'), "", Phrase(700, 'r')};
  Phrases append_many = initial_;
  append_many.insert(append_many.end(), many.begin(), many.end());
  const Operation ops[] = {
      {"append 1800 bytes", [&] { AppendPhrase(appended); }, append, 5},
      {"append 4 phrases at once", [&] { AppendPhrases(many); }, append_many, 5},
      {"modify 600 -> 1400 bytes", [&] { ReplacePhrase(2, longer); }, With(1, longer), 1},
      {"modify 1200 -> 100 bytes", [&] { ReplacePhrase(4, shorter); }, With(3, shorter), 3},
      {"modify last -> empty", [&] { ReplacePhrase(5, ""); }, With(4, ""), 4},
      {"delete phrase 2", [&] { DeletePhrase(2); }, deleted, 1},
  };
  for (const Operation& op : ops) PowerLossEverywhere(op);
}

}  // namespace
}  // namespace mv::test
