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

namespace mv::test {
namespace {

// A flat folder of count empty files.
void MakeEntries(const stdfs::path& folder, uint64_t count) {
  stdfs::create_directories(folder);
  for (uint64_t i = 0; i < count; ++i) WriteBytes(folder / std::to_string(i), "");
}

// Slow: 65,535 files on disk (minutes on a loaded machine). Run with
// --gtest_also_run_disabled_tests after touching the archive writer.
TEST(ZipFolder, DISABLED_WritesOnlyArchivesItCanReadBack) {
  TempFolder tmp;
  stdfs::path source = tmp.path() / "source";
  MakeEntries(source, kMaxArchiveEntries);
  stdfs::path archive = tmp.path() / "a.zip";
  ZipFailure why = ZipFailure::kNotAnArchive;
  ASSERT_EQ(ZipFolder(Gbk(source), Gbk(archive), &why), 1);
  EXPECT_EQ(why, ZipFailure::kNone);
  // The whole directory reads back to its end (extracting 65,534 files is left to the
  // tests of extraction: it would take most of a minute).
  unzFile uz = unzOpen64(archive.string().c_str());
  ASSERT_NE(uz, nullptr);
  uint64_t walked = 0;
  int rc = unzGoToFirstFile(uz);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(uz)) ++walked;
  EXPECT_EQ(rc, UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(walked, kMaxArchiveEntries);
  unzClose(uz);

  // One more entry, and minizip would write an entry count that nothing reads back.
  WriteBytes(source / "one more", "");
  WriteBytes(archive, "the earlier archive");
  EXPECT_EQ(ZipFolder(Gbk(source), Gbk(archive), &why), 0);
  EXPECT_EQ(why, ZipFailure::kTooManyEntries);
  EXPECT_FALSE(stdfs::exists(archive));
}

TEST(UnzipToFolder, ReadsNamesMarkedAsUtf8) {
  TempFolder tmp;
  stdfs::path archive = tmp.path() / "utf8.zip";
  // UTF-8 bytes, flag bit 11 set, as other tools write them.
  WriteRawArchive(archive, {{"\xE5\x9B\xBE\xE7\x89\x87.png", "png", false, 0, 0, true},
                            {"\xE7\x9F\xAD\xE8\xAF\xAD/", "", false, 0, 0, true},
                            {"\xE7\x9F\xAD\xE8\xAF\xAD/\xE6\x96\x87\xE4\xBB\xB6.txt", "text", false,
                             0, 0, true},
                            {"plain.txt", "plain"}});
  stdfs::path target = tmp.path() / "target";
  ASSERT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 1);
  EXPECT_EQ(ReadBytes(target / u8"图片.png"), "png");
  EXPECT_EQ(ReadBytes(target / u8"短语" / u8"文件.txt"), "text");
  EXPECT_EQ(ReadBytes(target / "plain.txt"), "plain");
}

TEST(UnzipToFolder, RefusesUtf8NamesWithoutAGbkForm) {
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"emoji", "photo-\xF0\x9F\x98\x80.png"},
      {"invalid UTF-8", "bad-\xE5\x9B.png"},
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

// Steps that fail for every path ending in one suffix.
const char* g_failing_suffix = "";

bool EndsWithFailingSuffix(const std::string& path) {
  size_t n = std::strlen(g_failing_suffix);
  return path.size() >= n && path.compare(path.size() - n, n, g_failing_suffix) == 0;
}

RestoreSteps FailingRemove(const char* suffix) {
  g_failing_suffix = suffix;
  RestoreSteps steps = SystemRestoreSteps();
  steps.remove = [](const std::string& path) {
    if (!EndsWithFailingSuffix(path)) return SystemRestoreSteps().remove(path);
    // Deletion stops half way, as when a file inside is held or read-only.
    std::filesystem::remove(std::filesystem::path(GbkToUtf16(path)) / "Mv.edb");
    return false;
  };
  return steps;
}

// Renames of the folder whose path ends in the suffix fail.
RestoreSteps FailingRename(const char* suffix) {
  g_failing_suffix = suffix;
  RestoreSteps steps = SystemRestoreSteps();
  steps.rename = [](const std::string& from, const std::string& to) {
    return !EndsWithFailingSuffix(from) && SystemRestoreSteps().rename(from, to);
  };
  return steps;
}

TEST_F(RestoreEdges, AnOldCopyThatCannotBeRemovedIsReportedAndNeverBlocks) {
  std::string kept;
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), &kept, FailingRemove(".old")),
            RestoreResult::kRestoredOldKept);
  EXPECT_EQ(kept, At(".old"));
  EXPECT_EQ(Snapshot(data_), restored_);
  auto first_copy = Snapshot(tmp_.path() / "Morvane.old");
  EXPECT_FALSE(first_copy.empty());

  // The next restores step around it and never delete it: it may be all that is left.
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), &kept, FailingRemove(".old2")),
            RestoreResult::kRestoredOldKept);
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
  EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), nullptr, FailingRemove(".restore")),
            RestoreResult::kRestored);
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
  for (const char* suffix : {"Morvane", ".restore"}) {
    SCOPED_TRACE(suffix);
    auto all_before = Snapshot(tmp_.path());
    EXPECT_EQ(RestoreDataFolder(Gbk(archive_), Gbk(data_), nullptr, FailingRename(suffix)),
              RestoreResult::kNotReplaced);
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
