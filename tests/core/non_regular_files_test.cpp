// A FIFO or a device where a file is expected (an archive, a settings file, a database) is
// refused at once instead of blocking the program on its first open or read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/fs.h"
#include "core/ini.h"
#include "core/text.h"
#include "core/zip.h"
#include "platform/file_system.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "archive_test_util.h"
#endif

namespace mv::test {
namespace {

void ExpectRefusedEverywhere(const std::string& path) {
  File file;
  EXPECT_FALSE(file.OpenForRead(path));
  EXPECT_FALSE(ReadWholeFile(path).has_value());
  EXPECT_FALSE(ReadFileHead(path, 16).has_value());
  EXPECT_EQ(IniRead(path, "s", "k", "default"), "default");
  EXPECT_FALSE(IniWrite(path, "s", "k", "v"));
  FileHandle handle = kNoFile;
  EXPECT_NE(NativeFileSystem().Open(path, FileMode::kRead, &handle), FileError::kNone);
  EXPECT_NE(NativeFileSystem().Open(path, FileMode::kReadWrite, &handle), FileError::kNone);
  EXPECT_EQ(handle, kNoFile);
}

#ifndef _WIN32
TEST(SpecialFiles, AFifoIsNeverOpenedAsAFile) {
  TempFolder tmp;
  stdfs::path fifo = tmp.path() / "Mv.edb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ExpectRefusedEverywhere(Gbk(fifo));
  EXPECT_EQ(KindOf(Gbk(fifo)), PathKind::kOther);
  File out;
  EXPECT_FALSE(out.CreateForWrite(Gbk(fifo)));
  ZipFailure why = ZipFailure::kNone;
  EXPECT_EQ(UnzipToFolder(Gbk(fifo), Gbk(tmp.path() / "target"), &why), 0);
  EXPECT_EQ(why, ZipFailure::kNotAnArchive);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "target"));
  EXPECT_TRUE(stdfs::is_fifo(fifo));
}
#else
TEST(SpecialFiles, ADeviceIsNeverOpenedAsAFile) {
  ExpectRefusedEverywhere("NUL");
  File out;
  EXPECT_FALSE(out.CreateForWrite("NUL"));
}
#endif

}  // namespace
}  // namespace mv::test
