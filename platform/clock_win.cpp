// Win32 side of the clock.
#include <windows.h>

#include <random>

#include "platform/clock.h"

namespace mv {
namespace {

// FILETIME counts 100-nanosecond intervals from its own epoch. The first constant is that count at
// the Unix epoch, and the second turns seconds into such intervals.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;
constexpr std::int64_t k100nsPerSecond = 10000000LL;

LocalTime FromSystemTime(const SYSTEMTIME& st) {
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  return t;
}

}  // namespace

LocalTime LocalTimeNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return FromSystemTime(st);
}

LocalTime UnixToLocal(std::int64_t unix_seconds) {
  // Seconds become a FILETIME count, so unix 1 gives kUnixEpochIn100ns + 10000000. The 64-bit
  // count is then split into the two DWORD halves that FILETIME stores.
  auto t = static_cast<std::uint64_t>(unix_seconds * k100nsPerSecond + kUnixEpochIn100ns);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  SYSTEMTIME utc;
  SYSTEMTIME local;
  // The count goes first to UTC calendar fields, then to the current time zone's local time; if
  // either step fails, the result is the LocalTime defaults.
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return LocalTime{};
  }
  return FromSystemTime(local);
}

std::int64_t LocalToUnix(const LocalTime& local) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(local.year);
  st.wMonth = static_cast<WORD>(local.month);
  st.wDay = static_cast<WORD>(local.day);
  st.wHour = static_cast<WORD>(local.hour);
  st.wMinute = static_cast<WORD>(local.minute);
  st.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc;
  FILETIME ft;
  // This is the inverse path: local fields go to UTC in the current zone, then to a FILETIME
  // count. A failure returns 0.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) || !SystemTimeToFileTime(&utc, &ft)) {
    return 0;
  }
  auto t = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
  std::int64_t d = t - kUnixEpochIn100ns;
  std::int64_t s = d / k100nsPerSecond;
  // C++ division truncates toward zero, so a negative remainder means the quotient was rounded up.
  // This step floors it: d = -5000000 gives s 0 and remainder -5000000, so s becomes -1.
  if (d % k100nsPerSecond < 0) --s;
  return s;
}

std::int64_t MonotonicMs() { return static_cast<std::int64_t>(GetTickCount64()); }

// A negative duration becomes 0, so the cast to the unsigned DWORD cannot turn it into a very long
// wait.
void SleepMs(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

int RandomInt(int below) {
  // The seed mixes the tick count with the process and thread ids, so two threads starting in the
  // same tick still get different sequences.
  thread_local std::mt19937 engine{
      static_cast<unsigned>(GetTickCount64() ^ GetCurrentProcessId() ^ GetCurrentThreadId())};
  if (below <= 1) return 0;
  return std::uniform_int_distribution<int>(0, below - 1)(engine);
}

}  // namespace mv
