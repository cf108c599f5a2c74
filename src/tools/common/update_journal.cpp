#include "tools/common/update_journal.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "platform/readable_file.h"
#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

// The journal: a start record, then (once the tail is on disk) a commit record. Each ends with
// a checksum of its bytes, so that a torn record is never taken for a whole one.
constexpr std::uint32_t kStartTag = 0x424a564f;   // "OVJB"
constexpr std::uint32_t kCommitTag = 0x434a564f;  // "OVJC"
constexpr std::size_t kStartSize = 4 + 3 * 8 + 8;
constexpr std::size_t kCommitSize = 4 + 8;

std::uint64_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3;
  return hash;
}

std::array<std::uint8_t, kStartSize> EncodeStart(const OldEnd& old_end) {
  std::array<std::uint8_t, kStartSize> bytes{};
  PutLe32(&bytes[0], kStartTag);
  PutLe64(&bytes[4], old_end.length);
  PutLe64(&bytes[12], old_end.end_offset);
  PutLe64(&bytes[20], old_end.end64_offset);
  PutLe64(&bytes[28], Checksum(bytes.data(), 28));
  return bytes;
}

std::optional<OldEnd> DecodeStart(std::string_view journal) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(journal.data());
  if (journal.size() < kStartSize || Le32(bytes) != kStartTag ||
      Le64(bytes + 28) != Checksum(bytes, 28)) {
    return std::nullopt;
  }
  return OldEnd{Le64(bytes + 4), Le64(bytes + 12), Le64(bytes + 20)};
}

std::array<std::uint8_t, kCommitSize> EncodeCommit() {
  std::array<std::uint8_t, kCommitSize> bytes{};
  PutLe32(&bytes[0], kCommitTag);
  PutLe64(&bytes[4], Checksum(bytes.data(), 4));
  return bytes;
}

bool HasCommit(std::string_view journal) {
  auto commit = EncodeCommit();
  return journal.size() >= kStartSize + kCommitSize &&
         std::memcmp(journal.data() + kStartSize, commit.data(), commit.size()) == 0;
}

// Overwrites the signatures of the old end record, and of the Zip64 end record and its locator
// if there are any, so that no reader takes them for the archive's end.
Status InvalidateOldEnd(platform::UpdatableFile& archive, const OldEnd& old_end) {
  const std::uint8_t zeros[4] = {};
  Status status = archive.WriteAt(old_end.end_offset, zeros, sizeof zeros);
  if (status.ok() && old_end.end64_offset != 0) {
    status = archive.WriteAt(old_end.end_offset - kEnd64LocatorSize, zeros, sizeof zeros);
    if (status.ok()) status = archive.WriteAt(old_end.end64_offset, zeros, sizeof zeros);
  }
  return status.ok() ? archive.Flush() : status;
}

Status CutBack(platform::UpdatableFile& archive, const OldEnd& old_end) {
  std::uint64_t size = 0;
  Status status = archive.Size(&size);
  if (status.ok() && size > old_end.length) status = archive.Truncate(old_end.length);
  return status.ok() ? archive.Flush() : status;
}

// Whether `archive` can be the archive that the journal's start record was written for: it holds
// at least the old length, the old end record lies within it, and that record's signature is
// still there, or zeros where the commit overwrote it (any of its bytes, should a crash have
// torn that write). An archive replaced since (a copy put back) fails this and is left alone.
Status CheckJournalFits(const platform::UpdatableFile& archive, const OldEnd& old_end,
                        bool* fits) {
  *fits = false;
  std::uint64_t size = 0;
  if (Status status = archive.Size(&size); !status.ok()) return status;
  if (old_end.length > size || old_end.length < kEndSize ||
      old_end.end_offset > old_end.length - kEndSize) {
    return Status();
  }
  std::uint8_t found[4];
  if (Status status = archive.ReadAt(old_end.end_offset, found, sizeof found); !status.ok()) {
    return status;
  }
  std::uint8_t signature[4];
  PutLe32(signature, kEndSignature);
  *fits = true;
  for (int i = 0; i < 4; ++i) *fits = *fits && (found[i] == signature[i] || found[i] == 0);
  return Status();
}

Status RemoveJournal(const std::string& journal) {
  Status status = platform::RemoveFileIfPresent(journal);
  return status.ok() ? platform::FlushFolderOf(journal) : status;
}

}  // namespace

std::string JournalPath(const std::string& archive) { return archive + ".ovjournal"; }

Status UpdateJournal::Begin(const std::string& archive, const OldEnd& old_end,
                            UpdateJournal* journal) {
  std::string path = JournalPath(archive);
  UpdateJournal started;
  started.old_end_ = old_end;
  if (Status status =
          platform::UpdatableFile::Open(path, platform::UpdatableOpen::kNew, &started.file_);
      !status.ok()) {
    return status;
  }
  auto bytes = EncodeStart(old_end);
  Status status = started.file_.WriteAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = started.file_.Flush();
  if (status.ok()) status = platform::FlushFolderOf(path);
  if (!status.ok()) {
    started.file_ = platform::UpdatableFile();  // Windows removes no file that is open
    (void)platform::RemoveFileIfPresent(path);  // nothing was appended yet
    return status;
  }
  *journal = std::move(started);
  return Status();
}

Status UpdateJournal::Commit(platform::UpdatableFile& archive) {
  auto bytes = EncodeCommit();
  Status status = file_.WriteAt(kStartSize, bytes.data(), bytes.size());
  if (status.ok()) status = file_.Flush();
  return status.ok() ? InvalidateOldEnd(archive, old_end_) : status;
}

Status UpdateJournal::Undo(platform::UpdatableFile& archive) {
  Status status = CutBack(archive, old_end_);
  return status.ok() ? Remove() : status;
}

Status UpdateJournal::Remove() {
  const std::string path = file_.path();
  file_ = platform::UpdatableFile();  // closed first: Windows removes no file that is open
  return RemoveJournal(path);
}

Status RecoverInterruptedUpdate(const std::string& archive) {
  std::string path = JournalPath(archive);
  if (!platform::Exists(path)) return Status();
  // A journal that another user could have written is no record of ours: acting on it would let
  // them cut the archive short (in a shared folder where anybody may add files). It is left
  // alone, and so is the archive: an update then rewrites the archive whole, as the journal's
  // name is taken.
  if (!platform::CheckOwnedByUser(path).ok()) return Status();
  std::string journal;
  Status read = platform::ReadWholeFile(path, &journal);
  if (read.kind() == ErrorKind::kNotFound) return Status();
  if (!read.ok()) return read;
  if (std::optional<OldEnd> old_end = DecodeStart(journal)) {
    platform::UpdatableFile file;
    Status status = platform::UpdatableFile::Open(archive, platform::UpdatableOpen::kExisting, &file);
    bool fits = false;
    if (status.ok()) status = CheckJournalFits(file, *old_end, &fits);
    if (status.ok() && !fits) {
      return Status::Error(path,
                           "this record of an interrupted update does not fit the archive " +
                               archive + " (the archive was replaced or cut since), so nothing "
                               "was changed; if the archive is as it should be, remove this "
                               "file and run the program again",
                           ErrorKind::kOther);
    }
    if (status.ok()) {
      status = HasCommit(journal) ? InvalidateOldEnd(file, *old_end) : CutBack(file, *old_end);
    }
    if (!status.ok()) {
      return Status::Error(archive,
                           "an update of this archive was interrupted and cannot be finished "
                           "(" + status.message() + "); make the archive and its folder "
                           "writable and run the program again",
                           status.kind());
    }
  }
  return RemoveJournal(path);
}

Status RecoverBeforeReading(const std::string& archive) {
  if (!platform::Exists(JournalPath(archive))) return Status();
  platform::FileLock lock;
  Status status = platform::FileLock::TryAcquireCurrent(archive, &lock);
  if (status.kind() == ErrorKind::kBusy) {
    return Status::Error(archive, "another program is updating this archive right now; try "
                                  "again when it has finished", ErrorKind::kBusy);
  }
  return status.ok() ? RecoverInterruptedUpdate(archive) : status;
}

}  // namespace orvane::tools
