#include <cstdlib>

#include "platform/time_zone.h"

namespace orvane::platform {

void ReadLocalTimeZoneOnce() {
  // Without TZ, glibc checks /etc/localtime for changes at every mktime(); with TZ naming the
  // same file it reads the file once.
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
}

}  // namespace orvane::platform
