// The check of the entries of an old archive that a whole rewrite is about to copy into the new
// one, or an update in place to keep (in_place_update.h).
//
// A copy takes an entry's stored (compressed) bytes as they are, from where the entry's local
// header says they begin, without inflating them: damage in the old archive would be carried
// forward silently, and the folder it was packed from is removed right after. So before the new
// archive may take the old one's place, each entry copied must have a local header that agrees
// with its central record, and stored bytes that match
// - the checksum of the stored bytes our field holds (one CRC-32 pass over the bytes as they
//   lie in the file, no inflating), or,
// - for an entry without one (written by another program, or by an older zip.exe), its CRC,
//   once inflated in full. The stored checksum is computed in the same pass and recorded in the
//   new archive, so that the full check happens once per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {

enum class MissingChecksum {
  kCheckInFull,  // inflate the entry and compare its CRC
  // The caller vouches that the archive was extracted with every CRC checked and has not
  // changed since (see change_check.h): only the stored checksum is computed.
  kComputeOnly,
};

struct CheckedEntry {
  StoredChecksum checksum;
  bool recorded = false;  // the archive's own field holds it already
};

// The stored checksum that `record`'s field holds, if it is one for the entry's current data.
std::optional<StoredChecksum> RecordedChecksum(const CentralRecord& record);

// Checks the entries `indexes` (of the directory's records) of the archive in `file`, front to
// back, and gives each one's checksum to `take` with the entry's position in `indexes`. Stops at
// the first damaged entry, with one line that names the archive and the entry.
using TakeCheckedEntry = std::function<void(std::size_t position, const CheckedEntry& entry)>;
Status CheckEntries(const platform::ReadableFile& file, const CentralDirectory& directory,
                    const std::vector<std::size_t>& indexes, MissingChecksum missing,
                    const TakeCheckedEntry& take);

}  // namespace orvane::tools
