// The journal of an archive updated where it lies: zip.exe appends the new and changed entries,
// a new central directory and a new end record after the archive's data, in the only copy of
// the archive. Before the first byte is appended it puts on disk, in "ARCHIVE.ovjournal" beside
// the archive, what undoes the append (the archive's length and where its end records lie);
// once the new tail is on disk it adds a commit mark, makes the old end records invalid (a
// reader that looks for end records in the last 64 KiB could otherwise take an old one, after
// an update that only dropped entries), and removes the journal.
//
// A kill or a crash at any point leaves the old archive or the new one: the next zip.exe or
// unzip.exe on the archive finishes a committed update (the old end records made invalid) or
// undoes one that was not (the torn tail cut off, which other zip readers would silently take
// as the old archive), and only then removes the journal. A journal that is itself torn was
// never on disk whole, so nothing was appended after it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "platform/updatable_file.h"

namespace orvane::tools {

// Where the archive's end records lie before the update.
struct OldEnd {
  std::uint64_t length = 0;        // the archive's length: what an undo cuts back to
  std::uint64_t end_offset = 0;    // of the end record
  std::uint64_t end64_offset = 0;  // of the Zip64 end record, 0 when there is none (its
                                   // locator then lies right before the end record)
};

std::string JournalPath(const std::string& archive);

class UpdateJournal {
 public:
  // Writes the journal for an update of `archive` (locked by the caller) that appends after
  // `old_end.length`, and puts it on disk under its name.
  static Status Begin(const std::string& archive, const OldEnd& old_end, UpdateJournal* journal);

  // Records, on disk, that the new tail is on disk; then makes the old end records invalid in
  // `archive` (open for updating) and flushes it.
  Status Commit(platform::UpdatableFile& archive);

  // Cuts the archive back to its old length, flushes it and removes the journal.
  Status Undo(platform::UpdatableFile& archive);

  // Removes the journal, once committed or undone.
  Status Remove();

 private:
  platform::UpdatableFile file_;
  OldEnd old_end_;
};

// Finishes or undoes an interrupted update of `archive`, if a journal lies beside it. The caller
// holds the archive's lock (platform::FileLock::TryAcquireCurrent). An error names the file and
// says what to do.
Status RecoverInterruptedUpdate(const std::string& archive);

// The same for a reader of the archive, which holds no lock: when a journal lies beside it, the
// archive's lock is taken for the recovery. An update running now (the lock taken) is an error.
Status RecoverBeforeReading(const std::string& archive);

}  // namespace orvane::tools
