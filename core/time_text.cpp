/*
 * BackupTimeText builds the date and time text with Append, which writes one decimal number plus
 * its GBK unit at a time. BackupArchiveName puts the archive prefix before that text and ".zip"
 * after it.
 */
#include "core/time_text.h"

namespace mv {
namespace {

// GBK spellings of 年 月 日 时 分 秒.
constexpr const char* kYear = "\xC4\xEA";
constexpr const char* kMonth = "\xD4\xC2";
constexpr const char* kDay = "\xC8\xD5";
constexpr const char* kHour = "\xCA\xB1";
constexpr const char* kMinute = "\xB7\xD6";
constexpr const char* kSecond = "\xC3\xEB";
constexpr const char* kArchivePrefix = "Mv\xB1\xB8\xB7\xDD";  // Mv备份

void Append(std::string& out, int number, const char* unit) {
  out += std::to_string(number);
  out += unit;
}

}  // namespace

std::string BackupTimeText(const LocalTime& t) {
  std::string out;
  Append(out, t.year, kYear);
  Append(out, t.month, kMonth);
  Append(out, t.day, kDay);
  // The first non-zero part, checked from seconds upward, decides where the text ends; zero parts
  // before it stay, so 14:00:05 gives "14时0分5秒".
  if (t.second != 0) {
    Append(out, t.hour, kHour);
    Append(out, t.minute, kMinute);
    Append(out, t.second, kSecond);
  } else if (t.minute != 0) {
    Append(out, t.hour, kHour);
    Append(out, t.minute, kMinute);
  } else if (t.hour != 0) {
    Append(out, t.hour, kHour);
  }
  return out;
}

std::string BackupArchiveName(const LocalTime& t) {
  return kArchivePrefix + BackupTimeText(t) + ".zip";
}

}  // namespace mv
