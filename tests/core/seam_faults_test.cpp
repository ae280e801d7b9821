// Every file operation of the settings file, the backup, the restore and the picture copy
// against a disk that fails at each of its calls, once or for good: each failure gives a clear
// result and loses nothing the user had.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_test_util.h"
#include "core/backup.h"
#include "core/ini.h"
#include "core/picture_slot.h"
#include "core/zip.h"
#include "tests/core/seam_faults.h"

namespace mv::test {
namespace {

TEST(SeamFaults, AnIniWriteLeavesTheOldFileWholeOrTheNewOne) {
  TempFolder tmp;
  const stdfs::path ini = tmp.path() / "Mv.ini";
  const std::string section = Utf8ToGbk("设置");
  const std::string old_text = "[" + section + "]\r\nFontSize=9\r\nKeepOpen=1\r\n";
  std::string new_text;
  {
    WriteBytes(ini, old_text);
    ASSERT_TRUE(IniWrite(Gbk(ini), section, "FontSize", "12"));
    new_text = ReadBytes(ini);
    ASSERT_NE(new_text, old_text);
  }
  ForEveryFault([&] { WriteBytes(ini, old_text); },
                [&] { return IniWrite(Gbk(ini), section, "FontSize", "12"); },
                [&](bool written, Fault) {
                  EXPECT_EQ(ReadBytes(ini), written ? new_text : old_text);
                  // The next write is not blocked by what the failed one left.
                  EXPECT_TRUE(IniWrite(Gbk(ini), section, "FontSize", "12"));
                  EXPECT_EQ(ReadBytes(ini), new_text);
                });
}

class BackupFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTarget(data_);
    WriteBytes(data_ / "Mv.ini", "[x]\r\ny=1\r\n");
    WriteBytes(program_, "MZ the program");
    stdfs::create_directories(desktop_);
    places_.data_folder = Gbk(data_);
    places_.program = Gbk(program_);
    places_.staging = Gbk(tmp_.path() / "temp" / "staging");
    places_.archive = Gbk(desktop_ / "backup.zip");
    stdfs::create_directories(tmp_.path() / "temp");
    data_before_ = Snapshot(data_);
  }

  // The archive holds the program and a data archive that extracts to the data folder.
  void ExpectWholeBackup() {
    stdfs::path out = tmp_.path() / "check";
    stdfs::remove_all(out);
    ASSERT_EQ(UnzipToFolder(places_.archive, Gbk(out)), 1);
    EXPECT_EQ(ReadBytes(out / "Morvane.exe"), "MZ the program");
    ASSERT_EQ(UnzipToFolder(Gbk(out / u8"Mv数据.mvd"), Gbk(out / "data")), 1);
    EXPECT_EQ(Snapshot(out / "data"), data_before_);
    stdfs::remove_all(out);
  }

  TempFolder tmp_;
  stdfs::path data_ = tmp_.path() / "Morvane";
  stdfs::path program_ = tmp_.path() / "Morvane.exe";
  stdfs::path desktop_ = tmp_.path() / "Desktop";
  BackupPlaces places_;
  std::map<std::string, std::pair<std::string, int64_t>> data_before_;
};

TEST_F(BackupFaults, AFailedBackupIsToldAndLeavesNoArchive) {
  ForEveryFault([&] { stdfs::remove_all(desktop_); stdfs::create_directories(desktop_); },
                [&] { return BackUpDataFolder(places_); },
                [&](BackupResult result, Fault fault) {
                  EXPECT_EQ(Snapshot(data_), data_before_);
                  if (result == BackupResult::kDone) {
                    ExpectWholeBackup();
                  } else if (fault == Fault::kTransient) {
                    EXPECT_TRUE(Snapshot(desktop_).empty()) << static_cast<int>(result);
                  } else {
                    // A disk that fails for good may keep the unfinished file, but never
                    // under the backup's name.
                    EXPECT_FALSE(stdfs::exists(desktop_ / "backup.zip"));
                  }
                });
}

TEST_F(BackupFaults, AnEarlierArchiveOfTheSameNameIsNotLostToAFailure) {
  // Two backups within one second share a name: the first is replaced only by a whole one.
  ForEveryFault([&] { WriteBytes(desktop_ / "backup.zip", "the first backup"); },
                [&] { return BackUpDataFolder(places_); },
                [&](BackupResult result, Fault) {
                  if (result == BackupResult::kDone) {
                    ExpectWholeBackup();
                  } else {
                    EXPECT_EQ(ReadBytes(desktop_ / "backup.zip"), "the first backup");
                  }
                });
}

TEST(SeamFaults, AFailedRestoreLeavesTheDataFolderAndNeverBlocksTheNext) {
  TempFolder tmp;
  stdfs::path source = tmp.path() / "source";
  MakeTarget(source);
  WriteBytes(source / "Mv.edb", "restored phrases");
  stdfs::path archive = tmp.path() / "Mv.mvd";
  ASSERT_EQ(ZipFolder(Gbk(source), Gbk(archive)), 1);
  auto restored = Snapshot(source);
  stdfs::path data = tmp.path() / "data" / "Morvane";
  std::map<std::string, std::pair<std::string, int64_t>> before;
  ForEveryFault(
      [&] {
        stdfs::remove_all(tmp.path() / "data");
        MakeTarget(data);
        before = Snapshot(data);
      },
      [&] { return RestoreDataFolder(Gbk(archive), Gbk(data)); },
      [&](RestoreResult result, Fault) {
        bool done = result == RestoreResult::kRestored || result == RestoreResult::kRestoredOldKept;
        if (result == RestoreResult::kOldSetAside) {
          // Only a disk that refuses every rename gets here: the data is whole where told.
          stdfs::path aside = tmp.path() / "data" / "Morvane.old";
          EXPECT_EQ(Snapshot(aside), before);
          stdfs::rename(aside, data);
        }
        EXPECT_EQ(Snapshot(data), done ? restored : before) << static_cast<int>(result);
        EXPECT_EQ(RestoreDataFolder(Gbk(archive), Gbk(data)), RestoreResult::kRestored);
        EXPECT_EQ(Snapshot(data), restored);
      });
}

TEST(SeamFaults, AFailedPictureCopyLeavesTheSlotAsItWas) {
  TempFolder tmp;
  stdfs::path dir = tmp.path() / "Picture";
  stdfs::path ini = dir / "Picture.ini";
  stdfs::path old_copy = dir / "20000.PNG";
  stdfs::path picked = tmp.path() / "picked.gif";
  WriteBytes(picked, "GIF89a the new picture");
  std::string ini_before;
  ForEveryFault(
      [&] {
        stdfs::remove_all(dir);
        stdfs::create_directories(dir);
        WriteBytes(old_copy, "PNG the old picture");
        ASSERT_TRUE(IniWrite(Gbk(ini), kPictureSection, "3", Gbk(old_copy)));
        ini_before = ReadBytes(ini);
      },
      [&] {
        std::string copy;
        bool put = PutPictureInSlot(Gbk(dir), Gbk(ini), 3, Gbk(picked), "GIF", &copy);
        return std::make_pair(put, copy);
      },
      [&](const std::pair<bool, std::string>& outcome, Fault fault) {
        auto [put, copy] = outcome;
        if (put) {
          EXPECT_EQ(IniRead(Gbk(ini), kPictureSection, "3", ""), copy);
          std::u16string native = GbkToUtf16(copy);
          std::replace(native.begin(), native.end(), u'\\', u'/');
          EXPECT_EQ(ReadBytes(stdfs::path(native)), "GIF89a the new picture");
          return;
        }
        EXPECT_EQ(ReadBytes(ini), ini_before);
        EXPECT_EQ(ReadBytes(old_copy), "PNG the old picture");
        if (fault == Fault::kTransient) {
          // Once the disk works again nothing is left of the attempt.
          size_t files = 0;
          for (const auto& e : stdfs::directory_iterator(dir)) files += e.is_regular_file();
          EXPECT_EQ(files, 2u);
        }
      });
}

}  // namespace
}  // namespace mv::test
