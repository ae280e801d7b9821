// Local date and time: the clock of the platform seam and the conversions to and from Unix
// times. POSIX side: core/platform_posix.cpp and core/fs_posix.cpp; Win32 side:
// runtime/platform_win.cpp and runtime/fs_win.cpp.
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
LocalTime UnixToLocal(int64_t unix_seconds);
int64_t LocalToUnix(const LocalTime& local);

}  // namespace mv
