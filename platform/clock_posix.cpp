// POSIX side of the clock.
#include <ctime>

#include <chrono>
#include <random>
#include <thread>

#include "platform/clock.h"

namespace mv {
namespace {

// tm counts years from 1900 and months from 0, so both are shifted to calendar numbers; for
// example, tm_year 70 and tm_mon 11 become year 1970 and month 12.
LocalTime FromTm(const std::tm& tm) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

}  // namespace

LocalTime LocalTimeNow() { return UnixToLocal(static_cast<std::int64_t>(std::time(nullptr))); }

LocalTime UnixToLocal(std::int64_t unix_seconds) {
  auto t = static_cast<std::time_t>(unix_seconds);
  std::tm local {};
  // When localtime_r cannot convert the time, the caller gets the LocalTime defaults, as the
  // header promises for an unreadable clock.
  if (::localtime_r(&t, &local) == nullptr) return LocalTime{};
  return FromTm(local);
}

std::int64_t LocalToUnix(const LocalTime& local) {
  std::tm t {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  // With tm_isdst at -1, mktime itself decides whether daylight saving applies to that local time;
  // mktime also normalises out-of-range fields.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(::mktime(&t));
}

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int RandomInt(int below) {
  // Each thread has its own engine, seeded once from random_device on its first call, so threads
  // never share engine state.
  thread_local std::mt19937 engine{std::random_device{}()};
  // uniform_int_distribution needs below - 1 to be at least 0, so a below of 1, 0 or less returns
  // 0 without drawing.
  if (below <= 1) return 0;
  return std::uniform_int_distribution<int>(0, below - 1)(engine);
}

}  // namespace mv
