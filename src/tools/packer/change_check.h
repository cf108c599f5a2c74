// Whether an entry of the old archive still holds what the folder holds, decided from the scan
// and the central directory alone, without reading the file, wherever that is safe.
//
// Size and modification time (whole seconds, all the archive keeps) are trusted only for a file
// whose time lies well before the moment its contents were last checked: a later edit gives it a
// later time. A file whose time is that close ("racy": written in the same second as it was
// packed) may have been edited again within that second at the same size, so its contents are
// compared with the entry's CRC. Every entry records when the packer last checked it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/status.h"
#include "tools/packer/archive.h"
#include "tools/packer/folder_scan.h"

namespace orvane::tools {

enum class EntryMatch {
  kDifferent,  // the entry must be made anew
  kSameData,   // its data can be copied as it is, but mode or time changed
  kSame,       // nothing to do
};

// Seconds before the last check within which a file's time is not trusted: wide enough for file
// systems that keep times in whole or even seconds.
inline constexpr std::int64_t kRacyMarginSeconds = 2;

// `content_crc` computes the CRC-32 of the folder entry's contents; it is called only for a
// racy file and for a link.
Status CompareEntry(const FolderEntry& entry, const ArchivedEntry& archived,
                    const std::function<Status(std::uint32_t* crc)>& content_crc,
                    EntryMatch* match);

}  // namespace orvane::tools
