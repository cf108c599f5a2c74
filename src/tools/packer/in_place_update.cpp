/*
 * Carries out an update in place through one object built per call. Run first asks Fits whether
 * the grown file stays within the plain size limit and the dead-space share, then asks OpenArchive
 * whether the file on disk is still the one planned from and has a single name. Only then does it
 * begin the journal and append entries, directory and end records after the old data. A refusal
 * (no fit, no opening, a second name, no journal) returns OK with done false, so the caller
 * rewrites whole. Once the journal exists, a failure is undone through it.
 */
#include "tools/packer/in_place_update.h"

#include "platform/updatable_file.h"
#include "tools/common/update_journal.h"
#include "tools/packer/entry_records.h"
#include "tools/packer/entry_writer.h"

namespace orvane::tools {
namespace {

class InPlaceUpdate {
 public:
  InPlaceUpdate(const ArchivePlan& plan, const Archive& archive)
      : plan_(plan),
        archive_(archive),
        directory_(archive.directory()),
        old_length_(archive.file()->size()) {}

  Status Run(bool* done) {
    *done = false;
    bool fits = false;
    if (Status status = Fits(&fits); !status.ok() || !fits) return status;
    bool usable = false;
    if (Status status = OpenArchive(&usable); !status.ok() || !usable) return status;
    OldEnd old_end{old_length_, directory_.location().end_offset,
                   directory_.location().end64_offset};
    // A journal that cannot be begun is a refusal, not an error: nothing has been written yet, so
    // the whole rewrite can still go ahead.
    if (!UpdateJournal::Begin(plan_.target, old_end, &journal_).ok()) return Status();
    // Writing starts at the old length, so the new bytes go after the archive's existing data.
    EntryTarget tail{
        .write = [this](std::uint64_t offset, const void* data,
                        std::size_t size) { return file_.WriteAt(offset, data, size); },
        .start = old_length_,
        .keep_in_place = true};
    Status status = WriteEntries(plan_, archive_, tail);
    // Each step runs only if the one before succeeded: the data is flushed before the journal
    // commits, and the journal is removed only after that.
    if (status.ok()) status = file_.Flush();
    if (status.ok()) status = journal_.Commit(file_);
    if (status.ok()) status = journal_.Remove();
    if (!status.ok()) {
      // The first failure's path and reason are kept; if even the undo fails, the message adds how
      // the archive gets back.
      if (Status undone = journal_.Undo(file_); !undone.ok()) {
        return Status::Error(status.path(), status.reason() +
                                                "; the next zip.exe or unzip.exe run on the "
                                                "archive puts it back as it was");
      }
      return status;
    }
    *done = true;
    return Status();
  }

 private:
  // Whether the update can be made in place, from what the plan writes and leaves.
  Status Fits(bool* fits) const {
    *fits = false;
    // An archive with a comment is left to the whole rewrite, which keeps it.
    if (directory_.location().comment_size != 0) return Status();
    std::uint64_t kept = 0;
    std::uint64_t appended = 0;
    StoredRecord stored;
    for (const PlannedEntry& planned : plan_.entries) {
      // Sizes are estimated high: the fixed header, the name and a 64-byte allowance per entry.
      std::uint64_t header = kLocalHeaderSize + planned.entry->name.size() + 64;
      // A kSame entry stays where it lies and counts as kept; any other match that is not
      // kDifferent is copied, appended at its stored size.
      if (planned.index && planned.match != EntryMatch::kDifferent) {
        if (Status status = directory_.Record(*planned.index, &stored); !status.ok()) {
          return status;
        }
        (planned.match == EntryMatch::kSame ? kept : appended) +=
            header + stored.record.compressed_size;
      } else {
        // Deflate may grow incompressible data by a little.
        appended += header + planned.entry->info.size + planned.entry->info.size / 1000 +
                    planned.entry->link_target.size();
      }
      // Every entry gets a new central record, kept or not.
      appended += kCentralRecordSize + planned.entry->name.size() + 64;
    }
    // Dead space is what is neither kept nor appended; e.g. old 1000, appended 300, kept 500:
    // length 1300, dead 500, within half of 1300, so it fits.
    std::uint64_t length = old_length_ + appended;
    *fits = length <= kMaxPlainValue &&
            static_cast<double>(length - kept - appended) <= kMaxDeadShare * length;
    return Status();
  }

  Status OpenArchive(bool* usable) {
    // A file that cannot be opened for writing is a refusal, and the archive is rewritten whole.
    if (!platform::UpdatableFile::Open(plan_.target, platform::UpdatableOpen::kExisting, &file_)
             .ok()) {
      return Status();
    }
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::pair<std::uint64_t, std::uint64_t> identity;
    Status status = file_.LinkCount(&links);
    if (status.ok()) status = file_.Size(&size);
    if (status.ok()) status = file_.Identity(&identity.first, &identity.second);
    if (!status.ok()) return status;
    // A changed identity or length means another program wrote the file since it was read: an
    // error, not a refusal.
    if (!plan_.replaces || identity != *plan_.replaces || size != old_length_) {
      return Status::Error(plan_.target,
                           "was changed by another program while zip.exe was updating it");
    }
    *usable = links == 1;
    return Status();
  }

  const ArchivePlan& plan_;
  const Archive& archive_;
  const CentralDirectory& directory_;
  std::uint64_t old_length_;
  platform::UpdatableFile file_;
  UpdateJournal journal_;
};

}  // namespace

Status UpdateInPlace(const ArchivePlan& plan, const Archive& archive, bool* done) {
  return InPlaceUpdate(plan, archive).Run(done);
}

}  // namespace orvane::tools
