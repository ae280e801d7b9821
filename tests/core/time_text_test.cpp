/*
 * Checks the Chinese date text of backups and the GBK archive name built from it.
 */
#include "core/time_text.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace mv {
namespace {

// In the table, zero units drop from the end only: a zero second drops 秒, zero minutes and seconds
// drop both, and midnight leaves the date alone. An inner zero, as in 0时0分5秒, stays, and nothing
// is zero-padded.
TEST(BackupTimeText, Table) {
  struct Case {
    LocalTime time;
    const char* utf8;
  } cases[] = {
      {{2021, 5, 5, 14, 3, 7}, "2021年5月5日14时3分7秒"},
      {{2021, 5, 5, 9, 30, 0}, "2021年5月5日9时30分"},
      {{2021, 5, 5, 14, 0, 0}, "2021年5月5日14时"},
      {{2021, 5, 5, 0, 0, 0}, "2021年5月5日"},
      {{2021, 12, 31, 0, 0, 5}, "2021年12月31日0时0分5秒"},
      {{2021, 1, 9, 0, 7, 0}, "2021年1月9日0时7分"},
      {{2024, 10, 10, 23, 59, 59}, "2024年10月10日23时59分59秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(GbkToUtf8(BackupTimeText(c.time)), c.utf8);
  }
}

TEST(BackupArchiveName, IsTheGbkNameOfTheDesktopArchive) {
  // "Mv备份2021年5月5日14时3分7秒.zip" and "Mv备份2021年5月5日.zip", spelled out in GBK.
  EXPECT_EQ(BackupArchiveName({2021, 5, 5, 14, 3, 7}),
            "Mv\xB1\xB8\xB7\xDD"
            "2021\xC4\xEA"
            "5\xD4\xC2"
            "5\xC8\xD5"
            "14\xCA\xB1"
            "3\xB7\xD6"
            "7\xC3\xEB.zip");
  // At midnight the name carries the date alone.
  EXPECT_EQ(BackupArchiveName({2021, 5, 5, 0, 0, 0}),
            "Mv\xB1\xB8\xB7\xDD"
            "2021\xC4\xEA"
            "5\xD4\xC2"
            "5\xC8\xD5.zip");
}

}  // namespace
}  // namespace mv
