#include <cstdlib>

#include <ctime>

#include "platform/time_zone.h"

namespace orvane::platform {

void ReadLocalTimeZoneOnce() {
  // Without TZ, glibc checks /etc/localtime for changes at every mktime(); with TZ naming the
  // same file it reads the file once.
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
}

LocalTime ToLocalTime(std::int64_t seconds) {
  auto value = static_cast<time_t>(seconds);
  struct tm parts {};
  LocalTime local{.year = 1980};
  if (localtime_r(&value, &parts) != nullptr) {
    local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
             parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }
  return local;
}

}  // namespace orvane::platform
