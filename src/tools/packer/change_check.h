// Whether an entry of the old archive still holds what the folder holds, decided from the scan
// and the central directory alone, without reading the file, wherever that is safe.
//
// Size and modification time (whole seconds, all the archive keeps) alone prove nothing: a
// program can write a file and put its old modification time back (`cp -p`, `touch -r`,
// `rsync -t`). What no program can set is the status change time (ctime), which the system sets
// to "now" at every write. So a file whose size and modification time match its entry is
// trusted unchanged without being read only when its ctime lies before a reference time at
// which its contents were known to be the entry's:
// - the entry's "checked at" time, when the packer last read the file (or wrote the entry), in
//   whole seconds (recorded in our own field, see zip_fields.h), and
// - the time the caller gives in ORVANE_EXTRACTED_AT (below), whichever is later.
// Otherwise its contents are read and compared with the entry's CRC. On top of that, a file
// whose modification time lies within kRacyMarginSeconds of its last check ("racy": written in
// the second it was packed) is always compared, as before the ctime rule, for file systems whose
// ctime cannot be relied on.
//
// ORVANE_EXTRACTED_AT=SECONDS.NANOSECONDS (exactly nine digits after the point; seconds since
// the epoch) is a promise by the caller: "this folder was filled by a complete extraction of
// this very archive (with every CRC checked) that ended at this moment, and the archive has not
// changed since". The launcher gives it after extracting into a folder it created. The moment is
// read from the clock the file system stamps changes with (platform::FileSystemNow; on Linux
// the coarse real-time clock): whatever changes later gets a ctime no earlier, so a ctime
// earlier than the value proves the file as extracted, with no margin. That matters: the
// extraction ends by stamping its files within the last moments before the value is taken, and
// with a margin every file would be read again at the repack. zip.exe ignores a value that is
// malformed or later than its own start, and one that the archive file contradicts (its own ctime
// is not earlier); Info-ZIP's zip ignores the variable altogether. A valid value also spares the
// check of the entries an update in place leaves where they lie (see in_place_update.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/status.h"
#include "tools/common/packer_environment.h"
#include "tools/packer/archive.h"
#include "tools/packer/folder_scan.h"

namespace orvane::tools {

enum class EntryMatch : std::uint8_t {
  kDifferent,  // the entry must be made anew
  kSameData,   // its data can be copied as it is, but mode or time changed
  kSame,       // nothing to do
};

// Seconds before the last check within which a file's time is not trusted: wide enough for file
// systems that keep times in whole or even seconds.
inline constexpr std::int64_t kRacyMarginSeconds = 2;

// How much earlier than a reference time taken from CLOCK_REALTIME (the packer's own start, in
// the "checked at" time) a ctime must be to count as earlier: a file system may stamp changes
// with the kernel's coarse clock, which lags CLOCK_REALTIME by up to one tick (4 ms at 250 Hz,
// 10 ms at 100 Hz).
inline constexpr std::int64_t kClockMarginNanoseconds = 20'000'000;

// The status change time of `info` as the latest moment it may stand for: a time without a
// fraction may have been cut to whole (or even) seconds by the file system.
Nanoseconds LatestChangeTime(const platform::FileInfo& info);

// `content_crc` computes the CRC-32 of the folder entry's contents; it is called for a link, and
// for a file that matches its entry in size and time but cannot be trusted without reading it.
// `extracted_at` is the caller's valid ORVANE_EXTRACTED_AT, if any.
Status CompareEntry(const FolderEntry& entry, const ArchivedEntry& archived,
                    std::optional<Nanoseconds> extracted_at,
                    const std::function<Status(std::uint32_t* crc)>& content_crc,
                    EntryMatch* match);

}  // namespace orvane::tools
