// The clock and chance: local date and time with the conversions to and from Unix times, a
// monotonic millisecond count, sleeping, random numbers. POSIX side: platform/clock_posix.cpp;
// Win32 side: platform/clock_win.cpp.
#pragma once

#include <cstdint>

namespace mv {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
};

// Now, as the user's clock shows it; the default value when the clock cannot be read.
LocalTime LocalTimeNow();
LocalTime UnixToLocal(std::int64_t unix_seconds);
std::int64_t LocalToUnix(const LocalTime& local);

// Milliseconds from an arbitrary start, never going back.
std::int64_t MonotonicMs();
void SleepMs(int ms);
// A random integer in 0 .. below - 1 (below at least 1).
int RandomInt(int below);

}  // namespace mv
