// Where each entry's bytes lie in the archive file, checked before anything is extracted.
//
// An archive whose entries share bytes is the "overlapping" zip bomb: every entry's declared
// size is honest, yet all of them reuse the same few kilobytes of compressed data, so a small
// file expands to terabytes. libzip does not tell where an entry lies, so this reads the central
// directory and every local header on its own and refuses an archive in which two entries
// (local header and data) overlap, or an entry runs into the central directory. Each central
// record is compared with the entry that libzip read at the same index (name, compressed size,
// CRC), so the check and the extraction look at the same directory.
#pragma once

#include <string>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

// OK when the entries of the archive in `file`, described by libzip as `entries` (in index
// order), lie one after another without sharing a byte.
Status CheckEntryLayout(const platform::ReadableFile& file,
                        const std::vector<ArchiveEntry>& entries);

}  // namespace orvane::tools
