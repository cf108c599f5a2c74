#include "platform/time_zone.h"

#include <ctime>

namespace orvane::platform {

// mktime() is the same on every system, so this one lives here.
std::int64_t FromLocalTime(const LocalTime& local) {
  struct tm parts {};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;  // whether daylight saving time is in effect then, as the zone says
  return static_cast<std::int64_t>(std::mktime(&parts));
}

}  // namespace orvane::platform
