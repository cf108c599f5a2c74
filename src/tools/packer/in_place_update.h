// Bringing an archive up to date where it lies: the entries that stay are left where they are,
// the new and changed ones are appended after the archive's data, then a new central directory
// and end record; the entries they replace, and the old directory, become dead space. What is
// written is in proportion to what changed, not to the archive. The journal (update_journal.h)
// makes it safe against a kill or a crash at any point: the old archive or the new one.
//
// It is not done, and the archive is rewritten whole as before (archive_writer.h), when
// - the dead space would pass half of the file (kMaxDeadShare): a rewrite then gives it back.
//   Half bounds the waste at the archive's own size while a small change still costs little;
//   with the share lower, an application that rewrites one large file at every run would be
//   rewritten whole every few runs;
// - the archive file has more than one name (hard links, as snapshot backups make): the other
//   names must go on holding what they held, which only a new file gives;
// - it cannot be opened for writing where it lies (read-only, a file system that refuses it, a
//   program on Windows that keeps others from writing it), or its journal cannot be made;
// - it has a comment (which the rewrite keeps), or would need Zip64 fields for an entry (4 GiB
//   and more).
//
// The entries left in place: their bytes are not copied, so nothing damaged in them is carried
// into new bytes; but the folder is removed once the new archive stands, on the strength of
// those bytes. So they are checked before, as entries copied are (copy_check.h): our checksum
// of their stored data, or their CRC in full where none is recorded, unless the caller vouches
// for the archive (ORVANE_EXTRACTED_AT, change_check.h). Then a complete extraction checked
// every CRC of this very archive moments ago, in the same session, and the archive's change
// time shows that nothing wrote it since: reading the entries again would find them as the
// extraction did, and could only catch decay of the medium within the session, which the
// repack with nothing changed does not look for either. Reading them all would make a small
// change cost a read of the whole archive. An entry kept so must carry our checksum already
// (the new directory copies its record), or it is read once to compute it.
#pragma once

#include "platform/status.h"
#include "tools/packer/archive.h"
#include "tools/packer/archive_writer.h"

namespace orvane::tools {

// The share of the file that dead space may take after an update in place.
inline constexpr double kMaxDeadShare = 0.5;

// Applies `plan` (whose copied and kept entries have been checked) to the archive in place.
// `*done` tells whether it was; when not, and the status is OK, nothing was changed and the
// archive is to be rewritten whole. On failure the archive is as it was (or, should even the
// undo fail, the next zip.exe or unzip.exe run puts it back).
Status UpdateInPlace(const ArchivePlan& plan, const Archive& archive, bool* done);

}  // namespace orvane::tools
