// Where each entry's bytes lie in the archive file, checked before anything is extracted.
//
// An archive whose entries share bytes is the "overlapping" zip bomb: every entry's declared
// size is honest, yet all of them reuse the same few kilobytes of compressed data, so a small
// file expands to terabytes. So every local header is read, in file order, and an archive is
// refused in which two entries (local header and data) overlap, or where zip_records.h's
// ReadLocalHeader finds fault: a local header missing, broken or disagreeing with its central
// record, or an entry running into the central directory.
#pragma once

#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

// OK when the entries of the archive in `file`, read from its central directory at `location`,
// lie one after another without sharing a byte. Sets each entry's data offset, and its time
// from the local extra fields where its central record holds none.
Status CheckEntryLayout(const platform::ReadableFile& file, const DirectoryLocation& location,
                        std::vector<ArchiveEntry>& entries);

}  // namespace orvane::tools
