/*
 * On Windows, _tzset loads the zone into the run time, and localtime_s splits a time into local
 * fields.
 */
#include <ctime>

#include "platform/time_zone.h"

namespace orvane::platform {

void ReadLocalTimeZoneOnce() { _tzset(); }

LocalTime ToLocalTime(std::int64_t seconds) {
  auto value = static_cast<time_t>(seconds);
  struct tm parts {};
  LocalTime local{.year = 1980};
  if (localtime_s(&parts, &value) == 0) {
    // tm counts years from 1900 and months from 0.
    local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
             parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }
  return local;
}

}  // namespace orvane::platform
