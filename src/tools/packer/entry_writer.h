// Writes the entries of a plan, then the central directory and the end records, into a file from
// a given offset on: what an update in place appends after the archive's data
// (in_place_update.h), and what a whole rewrite writes into a new file (archive_writer.h).
//
// New and changed files come compressed from the pipeline (compression_pipeline.h); an entry
// whose data stays is either left where it lies in the old archive (in place), or copied from it
// as it is stored, behind a new local header, its stored bytes checked against the checksum the
// check of copies took (copy_check.h) as they go. Every file or link gets our field, with the
// checksum of its stored data, known by the time its central record is written.
//
// Memory stays flat in the number of entries: besides the plan, a few dozen bytes per entry
// written wait for the directory, which goes out record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/status.h"
#include "tools/packer/archive.h"
#include "tools/packer/archive_writer.h"

namespace orvane::tools {

struct EntryTarget {
  // Writes all `size` bytes at `offset` of the file written.
  std::function<Status(std::uint64_t offset, const void* data, std::size_t size)> write;
  std::uint64_t start = 0;  // where the first entry goes
  // The entries that stay the same stay where they lie, in the file written (which is then the
  // old archive), their central records kept; else they are copied.
  bool keep_in_place = false;
};

// Writes `plan`'s entries into `target`, with `archive` the old archive (file() nullptr for a
// new one), whose entries copied or kept must have been checked (copy_check.h). On failure the
// status names the file at fault; what was written is left to the caller to undo or discard.
Status WriteEntries(const ArchivePlan& plan, const Archive& archive, const EntryTarget& target);

}  // namespace orvane::tools
