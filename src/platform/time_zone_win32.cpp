#include <ctime>

#include "platform/time_zone.h"

namespace orvane::platform {

void ReadLocalTimeZoneOnce() { _tzset(); }

}  // namespace orvane::platform
