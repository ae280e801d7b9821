// A backup archive's name and the date and time text in it, e.g. "2021年5月5日14时3分7秒"
// (GBK).
#pragma once

#include <string>

#include "platform/clock.h"

namespace mv {

// Year, month and day always; then hour, minute and second without leading zeros, leaving
// off the trailing parts that are 0: 14:03:07 gives "14时3分7秒", 09:30:00 "9时30分",
// 14:00:00 "14时", midnight nothing.
std::string BackupTimeText(const LocalTime& t);

// The desktop archive of a backup made at t: "Mv备份" + BackupTimeText(t) + ".zip" (GBK).
std::string BackupArchiveName(const LocalTime& t);

}  // namespace mv
