// Archives and restores at their edges: the entry limit, names marked as UTF-8, and restores
// that meet leftovers of earlier ones or folders they cannot write.
#include <gtest/gtest.h>
#include <unzip.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive_test_util.h"
#include "core/backup.h"
#include "core/fs.h"
#include "core/zip.h"
#include "tests/store/pass_through_fs.h"

namespace mv::test {
namespace {

// A folder that lists count empty files of which none is on the disk, so that archives at the
// entry limit are written in moments. The names end in ".zip", which is stored, not deflated.
class CrowdedFolder final : public PassThroughFileSystem {
 public:
  CrowdedFolder(std::string folder, uint64_t count) : folder_(std::move(folder)), count_(count) {}

  FileError List(const std::string& folder, std::vector<FolderEntry>* entries) override {
    if (folder != folder_) return native().List(folder, entries);
    entries->clear();
    for (uint64_t i = 0; i < count_; ++i) {
      FolderEntry entry;
      entry.name = std::to_string(i) + ".zip";
      entries->push_back(std::move(entry));
    }
    return FileError::kNone;
  }
  FileError GetTimes(const std::string& path, FileTimes* times) override {
    if (!Inside(path)) return native().GetTimes(path, times);
    *times = {kTime, kTime, kTime};
    return FileError::kNone;
  }
  FileError Open(const std::string& path, FileMode mode, FileHandle* file) override {
    if (!Inside(path) || mode != FileMode::kRead) return native().Open(path, mode, file);
    *file = kEmptyFile;
    ++opened_;
    return FileError::kNone;
  }
  FileError ReadAt(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                   std::size_t* done) override {
    if (file != kEmptyFile) return native().ReadAt(file, offset, data, size, done);
    *done = 0;
    return FileError::kNone;
  }
  FileError Size(FileHandle file, std::int64_t* size) override {
    if (file != kEmptyFile) return native().Size(file, size);
    *size = 0;
    return FileError::kNone;
  }
  FileError Close(FileHandle file) override {
    return file == kEmptyFile ? FileError::kNone : native().Close(file);
  }

  uint64_t opened() const { return opened_; }

 private:
  static constexpr FileHandle kEmptyFile = -2;
  static constexpr int64_t kTime = 1700000000;

  bool Inside(const std::string& path) const { return path.starts_with(folder_ + "\\"); }

  std::string folder_;
  uint64_t count_;
  uint64_t opened_ = 0;
};

TEST(ZipFolder, RefusesMoreEntriesThanItCanReadBackBeforeWritingAnything) {
  // One more entry than the limit, and minizip would write an entry count that nothing reads
  // back: refused before any file is read or written, so an earlier archive of that name stays.
  TempFolder tmp;
  stdfs::path source = tmp.path() / "source";
  stdfs::create_directories(source);
  stdfs::path archive = tmp.path() / "a.zip";
  WriteBytes(archive, "the earlier archive");
  CrowdedFolder crowded(Gbk(source), kMaxArchiveEntries + 1);
  ZipFailure why = ZipFailure::kNone;
  EXPECT_EQ(ZipFolder(Gbk(source), Gbk(archive), &why), 0);
  EXPECT_EQ(why, ZipFailure::kTooManyEntries);
  EXPECT_EQ(crowded.opened(), 0u);
  EXPECT_EQ(ReadBytes(archive), "the earlier archive");
}

// Slow: writing 65,534 entries costs about 1.5 ms of CPU each under the sanitizers (minutes
// on a loaded machine), though no file is on the disk. Run with
// --gtest_also_run_disabled_tests after touching the archive writer.
TEST(ZipFolder, DISABLED_WritesArchivesAtTheLimitThatReadBack) {
  TempFolder tmp;
  stdfs::path source = tmp.path() / "source";
  stdfs::create_directories(source);
  stdfs::path archive = tmp.path() / "a.zip";
  {
    CrowdedFolder crowded(Gbk(source), kMaxArchiveEntries);
    ZipFailure why = ZipFailure::kNotAnArchive;
    ASSERT_EQ(ZipFolder(Gbk(source), Gbk(archive), &why), 1);
    EXPECT_EQ(why, ZipFailure::kNone);
  }
  // The whole directory reads back to its end.
  unzFile uz = unzOpen64(archive.string().c_str());
  ASSERT_NE(uz, nullptr);
  uint64_t walked = 0;
  int rc = unzGoToFirstFile(uz);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(uz)) ++walked;
  EXPECT_EQ(rc, UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(walked, kMaxArchiveEntries);
  unzClose(uz);
}

TEST(UnzipToFolder, ReadsNamesMarkedAsUtf8) {
  TempFolder tmp;
  stdfs::path archive = tmp.path() / "utf8.zip";
  // UTF-8 bytes, flag bit 11 set, as other tools write them.
  WriteRawArchive(archive, {{"\xE5\x9B\xBE\xE7\x89\x87.png", "png", false, 0, 0, true},
                            {"\xE7\x9F\xAD\xE8\xAF\xAD/", "", false, 0, 0, true},
                            {"\xE7\x9F\xAD\xE8\xAF\xAD/\xE6\x96\x87\xE4\xBB\xB6.txt", "text", false,
                             0, 0, true},
                            {"plain.txt", "plain"},
                            {"photo-\xF0\x9F\x98\x80.png", "emoji", false, 0, 0, true}});
  stdfs::path target = tmp.path() / "target";
  ASSERT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 1);
  EXPECT_EQ(ReadBytes(target / u8"photo-😀.png"), "emoji");
  EXPECT_EQ(ReadBytes(target / u8"图片.png"), "png");
  EXPECT_EQ(ReadBytes(target / u8"短语" / u8"文件.txt"), "text");
  EXPECT_EQ(ReadBytes(target / "plain.txt"), "plain");
}

TEST(UnzipToFolder, RefusesUtf8NamesThatAreNoText) {
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"cut off", "bad-\xE5\x9B.png"},
      {"a surrogate", "bad-\xED\xA0\x80.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    stdfs::path archive = tmp.path() / "a.zip";
    WriteRawArchive(archive, {{"good.txt", "g"}, {c.name, "x", false, 0, 0, true}});
    stdfs::path data = tmp.path() / "Morvane";
    MakeTarget(data);
    auto before = Snapshot(tmp.path());
    ZipFailure why = ZipFailure::kNone;
    EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(tmp.path() / "target"), &why), 0);
    EXPECT_EQ(why, ZipFailure::kNameWithoutGbk);
    EXPECT_EQ(RestoreDataFolder(Gbk(archive), Gbk(data)), RestoreResult::kNameWithoutGbk);
    EXPECT_EQ(Snapshot(tmp.path()), before);
  }
}

// ---- Restores that meet leftovers and failures ----

class RestoreEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::path source = tmp_.path() / "source";
    stdfs::create_directories(source / "Picture");
    WriteBytes(source / "Mv.edb", "restored phrases");
    WriteBytes(source / "Picture" / "1.gif", "GIF89a restored");
    ASSERT_EQ(ZipFolder(Gbk(source), Gbk(archive_)), 1);
    restored_ = Snapshot(source);
    stdfs::remove_all(source);
    MakeTarget(data_);
    before_ = Snapshot(data_);
  }

  std::string At(const char* suffix) const { return Gbk(data_) + suffix; }

  TempFolder tmp_;
  stdfs::path archive_ = tmp_.path() / "Mv.mvd";
  stdfs::path data_ = tmp_.path() / "Morvane";
  std::map<std::string, std::pair<std::string, int64_t>> restored_;
  std::map<std::string, std::pair<std::string, int64_t>> before_;
};

// A disk that refuses one thing at one path: removing the files inside a folder (as when
// they are held or read-only), or renaming the folder itself.
class Refusing final : public PassThroughFileSystem {
 public:
  enum What { kRemoveInside, kRename };
  Refusing(What what, std::string folder) : what_(what), folder_(std::move(folder)) {}

  FileError Remove(const std::string& path) override {
    bool inside = path.starts_with(folder_ + "\\") || path.starts_with(folder_ + "/");
    if (what_ == kRemoveInside && inside) return FileError::kAccessDenied;
    return native().Remove(path);
  }
  FileError Rename(const std::string& from, const std::string& to, bool replace) override {
    if (what_ == kRename && from == folder_) return FileError::kSharing;
    return native().Rename(from, to, replace);
  }

 private:
  What what_;
  std::string folder_;
};

TEST_F(RestoreEdges, AnOldCopyThatCannotBeRemovedIsReportedAndNeverBlocks) {
  std::string kept;
  {
    Refusing disk(Refusing::kRemoveInside, At(".old"));
    EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), &kept),
              RestoreResult::kRestoredOldKept);
  }
  EXPECT_EQ(kept, At(".old"));
  EXPECT_EQ(Snapshot(data_), restored_);
  auto first_copy = Snapshot(tmp_.path() / "Morvane.old");
  EXPECT_FALSE(first_copy.empty());

  // The next restores step around it and never delete it: it may be all that is left.
  {
    Refusing disk(Refusing::kRemoveInside, At(".old2"));
    EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), &kept),
              RestoreResult::kRestoredOldKept);
  }
  EXPECT_EQ(kept, At(".old2"));
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_)), RestoreResult::kRestored);
  EXPECT_EQ(Snapshot(data_), restored_);
  EXPECT_EQ(Snapshot(tmp_.path() / "Morvane.old"), first_copy);
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "Morvane.old3"));
}

TEST_F(RestoreEdges, LeftoverWorkingFoldersNeverBlock) {
  // An interrupted restore's working folder, one that cannot be removed.
  stdfs::create_directories(tmp_.path() / "Morvane.restore");
  WriteBytes(tmp_.path() / "Morvane.restore" / "Mv.edb", "half");
  {
    Refusing disk(Refusing::kRemoveInside, At(".restore"));
    EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_)), RestoreResult::kRestored);
  }
  EXPECT_EQ(Snapshot(data_), restored_);
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "Morvane.restore2"));

  // One that can be removed is.
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_)), RestoreResult::kRestored);
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "Morvane.restore"));
}

#ifndef _WIN32
TEST_F(RestoreEdges, ADanglingLinkAtTheWorkingFolderIsRemoved) {
  stdfs::create_symlink(tmp_.path() / "gone", tmp_.path() / "Morvane.restore");
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_)), RestoreResult::kRestored);
  EXPECT_EQ(Snapshot(data_), restored_);
  EXPECT_FALSE(stdfs::is_symlink(tmp_.path() / "Morvane.restore"));
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "gone"));
}
#endif

TEST_F(RestoreEdges, AFailedSwapLeavesTheDataFolderAsItWas) {
  // The data folder cannot be moved aside; the extracted folder cannot take its place (and
  // the data folder is moved back).
  for (const char* suffix : {"", ".restore"}) {
    SCOPED_TRACE(suffix);
    auto all_before = Snapshot(tmp_.path());
    Refusing disk(Refusing::kRename, At(suffix));
    EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_)), RestoreResult::kNotReplaced);
    EXPECT_EQ(Snapshot(tmp_.path()), all_before);
  }
}

TEST_F(RestoreEdges, AFolderThatCannotBeWrittenIsNotCalledABadBackup) {
  // The data folder's parent is a file: nothing can be made beside the data folder (as in a
  // read-only folder, which a test running as root cannot make).
  WriteBytes(tmp_.path() / "file", "x");
  stdfs::path data = tmp_.path() / "file" / "Morvane";
  auto all_before = Snapshot(tmp_.path());
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data)), RestoreResult::kCannotWrite);
  EXPECT_EQ(Snapshot(tmp_.path()), all_before);
}

}  // namespace
}  // namespace mv::test
