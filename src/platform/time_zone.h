// The local time zone as the C library's time conversions see it.
#pragma once

#include <cstdint>

namespace orvane::platform {

struct LocalTime {
  int year = 1970;  // e.g. 2024
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// `seconds` since the epoch as the local wall-clock time (as libzip and Info-ZIP write the
// MS-DOS time of an entry). A time the C library cannot convert gives 1980-01-01 00:00:00.
LocalTime ToLocalTime(std::int64_t seconds);

// The seconds since the epoch of the local wall-clock time `local`, as the C library's mktime()
// gives them: fields out of their range carry over (the 0th day of a month is the last of the
// month before), and a time that cannot be converted gives -1.
std::int64_t FromLocalTime(const LocalTime& local);

// Makes the C library read the local time zone once, rather than look at the system's zone
// file again at every conversion of a local time. zip.exe converts each entry's time to the
// MS-DOS time when it writes the entry's records, so with many entries this saves a system call
// per entry. Call it before any thread starts; the zone in use does not change.
void ReadLocalTimeZoneOnce();

}  // namespace orvane::platform
