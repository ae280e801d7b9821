/*
 * Tests the path-text helpers and the file-system wrappers of core/fs.h, which take GBK-encoded
 * narrow paths. FsTest makes a randomly named folder under the temporary directory, and At builds
 * GBK paths inside it. Each test sets up files with std::filesystem or WriteBytes, calls a
 * wrapper, and checks the outcome through std::filesystem or ReadBytes rather than through the
 * wrappers themselves. TearDown gives the owner full permissions again before removing the tree,
 * so that read-only files left by a test cannot stop the cleanup.
 */
#include "core/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace mv {
namespace {

namespace stdfs = std::filesystem;

// Goes through UTF-16 so that non-ASCII parts of the temporary path reach the wrappers in their
// GBK form.
std::string Gbk(const stdfs::path& p) { return Utf16ToGbk(p.u16string()); }

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two draws from random_device make the name, so parallel runs get separate folders.
    root_ = stdfs::temp_directory_path() /
            ("mv_fs_test_" + std::to_string(random()) + std::to_string(random()));
    stdfs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // Errors go to ec and are ignored, so a failed cleanup never fails a test.
    stdfs::permissions(root_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(root_, ec);
  }
  std::string At(const char* relative) const { return Gbk(root_ / relative); }

  stdfs::path root_;
};

void WriteBytes(const stdfs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A parent keeps its separator when it is a root ("C:\\Morvane" gives "C:\\"), and a bare name has
// an empty parent. The "\x95\x5C" cases check that a trail byte equal to "\" is never taken for a
// separator, whether at the end or in the middle.
TEST(PathText, JoinParentAndLastComponent) {
  // "\x95\x5C" is one GBK character whose trail byte is "\".
  struct Case {
    const char* path;
    const char* parent;
    const char* last;
    bool ends_with_separator;
  } cases[] = {
      {"C:\\data\\Morvane", "C:\\data", "Morvane", false},
      {"C:\\data\\Morvane\\", "C:\\data", "Morvane", true},
      {"C:\\Morvane", "C:\\", "Morvane", false},
      {"C:\\", "C:\\", "", true},
      {"C:x", "C:", "x", false},
      {"\\x", "\\", "x", false},
      {"/tmp/a/b", "/tmp/a", "b", false},
      {"a", "", "a", false},
      {"a\\\x95\x5C", "a", "\x95\x5C", false},
      {"\x95\x5C\\b", "\x95\x5C", "b", false},
      {"a//b", "a", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParentPath(c.path), c.parent);
    EXPECT_EQ(LastComponent(c.path), c.last);
    EXPECT_EQ(EndsWithSeparator(c.path), c.ends_with_separator);
  }
  // A separator is added only when the left side lacks one, and an empty left side gives the bare
  // name.
  EXPECT_EQ(JoinPath("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(JoinPath("C:\\a\\", "b"), "C:\\a\\b");
  EXPECT_EQ(JoinPath("/tmp/", "b"), "/tmp/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("a\\\x95\x5C", "b"), "a\\\x95\x5C\\b");
}

// The empty path counts as a root, so a caller that refuses roots also refuses it. A share or a
// "\\?\" drive stays a root until a folder name follows it, while "C:a" is a drive-relative path
// and no root.
TEST(PathText, RootsAreRecognised) {
  struct Case {
    const char* path;
    bool root;
  } cases[] = {
      {"", true},
      {"\\", true},
      {"/", true},
      {"\\\\", true},
      {"C:", true},
      {"C:\\", true},
      {"c:/", true},
      {"C:\\\\", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\?\\C:\\", true},
      {"\\\\?\\UNC\\server\\share", true},
      {"C:\\a", false},
      {"C:a", false},
      {"/tmp", false},
      {"\\\\server\\share\\dir", false},
      {"\\\\?\\C:\\a", false},
      {"\x95\x5C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsRootPath(c.path), c.root);
  }
}

TEST_F(FsTest, DeleteFolderTreeRefusesEmptyPathsAndRoots) {
  // Only roots that cannot exist on this test machine are handed over for real.
  for (const char* path : {"", "C:\\", "C:", "Q:\\", "\\\\server\\share"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(DeleteFolderTree(path));
  }
}

// The tree holds a hidden file and, two levels down, a read-only one; both must go. A second call
// fails once the folder is gone, and a plain file is refused and left in place.
TEST_F(FsTest, DeleteFolderTreeRemovesEverythingBelow) {
  stdfs::create_directories(root_ / "d" / "sub" / "deeper");
  WriteBytes(root_ / "d" / "a.txt", "a");
  WriteBytes(root_ / "d" / ".hidden", "h");
  WriteBytes(root_ / "d" / "sub" / "deeper" / "ro.txt", "r");
  stdfs::permissions(root_ / "d" / "sub" / "deeper" / "ro.txt", stdfs::perms::owner_read);
  EXPECT_TRUE(DeleteFolderTree(At("d")));
  EXPECT_FALSE(stdfs::exists(root_ / "d"));
  EXPECT_FALSE(DeleteFolderTree(At("d")));  // gone already
  WriteBytes(root_ / "file", "f");
  EXPECT_FALSE(DeleteFolderTree(At("file")));  // not a folder
  EXPECT_TRUE(stdfs::exists(root_ / "file"));
}

#ifndef _WIN32
// A directory link inside the tree must be removed as a link: the folder it points to keeps its
// file.
TEST_F(FsTest, DeleteFolderTreeDoesNotFollowLinks) {
  stdfs::create_directories(root_ / "outside");
  WriteBytes(root_ / "outside" / "keep.txt", "keep");
  stdfs::create_directories(root_ / "d");
  stdfs::create_directory_symlink(root_ / "outside", root_ / "d" / "link");
  EXPECT_TRUE(DeleteFolderTree(At("d")));
  EXPECT_FALSE(stdfs::exists(root_ / "d"));
  EXPECT_EQ(ReadBytes(root_ / "outside" / "keep.txt"), "keep");
}
#endif

// CreateFolder makes one level only: it fails when the parent is missing, when a file has that
// name or when the path is empty, and an existing folder counts as success. CreateFolderPath makes
// every missing level but fails below a file.
TEST_F(FsTest, CreateFolderMakesOneLevelAndCreateFolderPathAll) {
  EXPECT_FALSE(CreateFolder(At("a/b")));  // parent missing
  EXPECT_TRUE(CreateFolder(At("a")));
  EXPECT_TRUE(CreateFolder(At("a")));  // an existing folder is fine
  EXPECT_TRUE(IsFolder(At("a")));
  EXPECT_TRUE(CreateFolderPath(At("x")) && CreateFolderPath(Gbk(root_ / "x" / "y" / "z")));
  EXPECT_TRUE(stdfs::is_directory(root_ / "x" / "y" / "z"));
  WriteBytes(root_ / "f", "f");
  EXPECT_FALSE(CreateFolder(At("f")));  // a file of that name
  EXPECT_FALSE(CreateFolderPath(Gbk(root_ / "f" / "g")));
  EXPECT_FALSE(CreateFolder(""));
}

// A refused rename must leave both files with their own contents.
TEST_F(FsTest, RenameNoReplaceNeverOverwrites) {
  WriteBytes(root_ / "a", "a");
  WriteBytes(root_ / "b", "b");
  EXPECT_FALSE(RenameNoReplace(At("a"), At("b")));
  EXPECT_EQ(ReadBytes(root_ / "a"), "a");
  EXPECT_EQ(ReadBytes(root_ / "b"), "b");
  EXPECT_TRUE(RenameNoReplace(At("a"), At("c")));
  EXPECT_EQ(ReadBytes(root_ / "c"), "a");
  EXPECT_FALSE(stdfs::exists(root_ / "a"));

  stdfs::create_directories(root_ / "d1" / "in");
  stdfs::create_directories(root_ / "d2");  // empty: POSIX rename would replace it
  EXPECT_FALSE(RenameNoReplace(At("d1"), At("d2")));
  EXPECT_TRUE(stdfs::exists(root_ / "d1" / "in"));
  EXPECT_TRUE(RenameNoReplace(At("d1"), At("d3")));
  EXPECT_TRUE(stdfs::exists(root_ / "d3" / "in"));
}

// The destination is read-only and longer than the source; the copy must still replace it and
// leave no old bytes after the new ones. A failed copy leaves it untouched, and removing a file
// twice fails the second time.
TEST_F(FsTest, CopyFileOverReplacesAndRemoveFileRemoves) {
  WriteBytes(root_ / "src", "new contents");
  WriteBytes(root_ / "dst", "old, longer contents");
  stdfs::permissions(root_ / "dst", stdfs::perms::owner_read);
  EXPECT_TRUE(CopyFileOver(At("src"), At("dst")));
  EXPECT_EQ(ReadBytes(root_ / "dst"), "new contents");
  EXPECT_FALSE(CopyFileOver(At("missing"), At("dst")));
  EXPECT_EQ(ReadBytes(root_ / "dst"), "new contents");
  EXPECT_TRUE(RemoveFile(At("dst")));
  EXPECT_FALSE(stdfs::exists(root_ / "dst"));
  EXPECT_FALSE(RemoveFile(At("dst")));
}

// The name is turned into GBK and the file is created through File, so ListFolder must return
// those exact bytes. The names are sorted before comparing because the listing order is not fixed,
// and the exact list shows that no "." or ".." entries appear.
TEST_F(FsTest, ListFolderShowsEveryEntryWithGbkNames) {
  const std::string gbk_name = Utf8ToGbk("图片1.gif");
  std::string folder = Gbk(root_);
  File f;
  ASSERT_TRUE(f.CreateForWrite(JoinPath(folder, gbk_name)));
  ASSERT_TRUE(f.Close());
  WriteBytes(root_ / ".hidden", "h");
  stdfs::create_directories(root_ / "Picture");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(folder, &entries));
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) {
    names.push_back(e.name);
    EXPECT_TRUE(e.name_ok);
    EXPECT_FALSE(e.is_link);
    EXPECT_EQ(e.is_folder, e.name == "Picture") << e.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Picture", gbk_name}));
  EXPECT_FALSE(ListFolder(At("missing"), &entries));
}

TEST_F(FsTest, FileTimesAreSetAndRead) {
  WriteBytes(root_ / "f", "f");
  const int64_t kMtime = 1620223387;  // 2021-05-05 14:03:07 UTC
  // Modified, accessed and created times are set to three different values so that a mix-up
  // between them would show.
  ASSERT_TRUE(SetFileTimes(At("f"), FileTimes{kMtime, kMtime + 60, kMtime - 60}));
  // The modified time is read back through std::filesystem, independently of GetFileTimes, and
  // converted to Unix seconds.
  auto t = std::chrono::file_clock::to_sys(stdfs::last_write_time(root_ / "f"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(),
            kMtime);
  FileTimes read;
  ASSERT_TRUE(GetFileTimes(At("f"), &read));
  EXPECT_EQ(read.modified, kMtime);
  EXPECT_EQ(read.accessed, kMtime + 60);
  // The creation time is not checked: POSIX cannot set it, and Wine's files keep none.
  EXPECT_FALSE(GetFileTimes(At("missing"), &read));
}

TEST_F(FsTest, FreeSpaceAndFullPaths) {
  uint64_t free_bytes = 0;
  ASSERT_TRUE(FreeDiskBytes(Gbk(root_), &free_bytes));
  EXPECT_GT(free_bytes, 0u);
  stdfs::create_directories(root_ / "x");
  // FullPath resolves ".." without needing "y" to exist, so both spellings must give the same
  // text.
  EXPECT_EQ(FullPath(At("x/../y")), FullPath(At("y")));
  std::string full = FullPath(At("x/y"));
  EXPECT_EQ(LastComponent(full), "y");
}

// Each value must survive UnixToLocal then LocalToUnix unchanged and give a month in 1..12.
TEST(LocalTime, ConvertsBothWays) {
  for (int64_t t : {int64_t{315532800}, int64_t{1620223387}, int64_t{2145916798}}) {
    SCOPED_TRACE(t);
    LocalTime local = UnixToLocal(t);
    EXPECT_EQ(LocalToUnix(local), t);
    EXPECT_GE(local.year, 1979);
    EXPECT_GE(local.month, 1);
    EXPECT_LE(local.month, 12);
  }
}

// Writing after a seek back overwrites in place, so the size stays 11. A read at end of file
// succeeds with zero bytes. A moved-from File is closed but can be opened again, and opening a
// folder for reading fails.
TEST_F(FsTest, FileReadsWritesAndSeeks) {
  File f;
  ASSERT_TRUE(f.CreateForWrite(At("f")));
  ASSERT_TRUE(f.Write("hello world", 11));
  EXPECT_EQ(f.Tell(), 11);
  EXPECT_EQ(f.Seek(6, SeekFrom::kBegin), 6);
  ASSERT_TRUE(f.Write("WORLD", 5));
  EXPECT_EQ(f.Size(), 11);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadBytes(root_ / "f"), "hello WORLD");

  File r;
  ASSERT_TRUE(r.OpenForRead(At("f")));
  EXPECT_EQ(r.Seek(-5, SeekFrom::kEnd), 6);
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_TRUE(r.Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "WORLD");
  ASSERT_TRUE(r.Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  File moved = std::move(r);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(r.OpenForRead(At("missing")));
  EXPECT_FALSE(r.OpenForRead(Gbk(root_)));  // a folder is no file
}

}  // namespace
}  // namespace mv
