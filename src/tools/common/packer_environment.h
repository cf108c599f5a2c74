// What a program that runs zip.exe tells it beyond its command line, through zip.exe's
// environment, and what zip.exe answers: spelled here once for both sides (the launcher and the
// Builder write, zip.exe reads). zip.exe's command line stays as it is, and a zip.exe of another
// make simply ignores the variables. (The progress channel, which both tools read, is RunAndWait's
// and is spelled in platform/progress_channel.h.)
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Set to "1" by a program that makes a new package: the archive zip.exe names must be a new one.
// zip.exe then fails, leaving everything as it is, when a file has the archive's name as it
// starts or takes that name before the new archive gets it; an existing archive is never updated.
inline constexpr char kNewArchiveVariable[] = "ORVANE_NEW_ARCHIVE";

// zip.exe's exit status when a new archive's name is taken, asked for or not: as EX_TEMPFAIL of
// sysexits.h, a failure that may pass when tried again. Any other failure exits with 1.
inline constexpr int kArchiveNameTakenStatus = 75;

// Set by the launcher at a repack: it filled the folder by a complete extraction of this very
// archive, every CRC checked, that ended at the given moment of the clock the file system stamps
// changes with, and the archive has not changed since. Files whose status changed earlier hold
// what their entries hold. The value is "SECONDS.NANOSECONDS", with exactly nine digits after
// the point.
inline constexpr char kExtractedAtVariable[] = "ORVANE_EXTRACTED_AT";

// Nanoseconds since the epoch.
using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds kNanosecondsPerSecond = 1'000'000'000;
// Beyond this many seconds, nanoseconds no longer fit in 64 bits (the year 2262).
inline constexpr std::int64_t kLastSecond =
    std::numeric_limits<Nanoseconds>::max() / kNanosecondsPerSecond - 1;

// The value of ORVANE_EXTRACTED_AT for a moment (`nanoseconds` below one second).
std::string FormatExtractedAt(std::int64_t seconds, std::int32_t nanoseconds);

// The moment an ORVANE_EXTRACTED_AT value names, or nothing when it is malformed or beyond what
// Nanoseconds holds.
std::optional<Nanoseconds> ParseExtractedAt(std::string_view value);

}  // namespace orvane
