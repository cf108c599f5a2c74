// The local time zone as the C library's time conversions see it.
#pragma once

namespace orvane::platform {

// Makes the C library read the local time zone once, rather than look at the system's zone
// file again at every conversion of a local time. libzip converts each entry's DOS time when it
// opens an archive, so with many entries this saves a system call per entry. Call it before
// any thread starts; the zone in use does not change.
void ReadLocalTimeZoneOnce();

}  // namespace orvane::platform
