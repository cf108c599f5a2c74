#include "tools/packer/in_place_update.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/updatable_file.h"
#include "tools/common/progress_line.h"
#include "tools/common/update_journal.h"
#include "tools/packer/compression_pipeline.h"
#include "tools/packer/entry_records.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// Appends to the archive through a buffer; a local header still in the buffer is patched there.
class TailWriter {
 public:
  TailWriter(platform::UpdatableFile* file, std::uint64_t start)
      : file_(file), buffer_start_(start) {}

  std::uint64_t position() const { return buffer_start_ + buffer_.size(); }

  Status Append(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() >= kBufferSize ? WriteOut() : Status();
  }

  Status Patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    if (offset < buffer_start_) return file_->WriteAt(offset, data, size);
    std::memcpy(buffer_.data() + (offset - buffer_start_), data, size);
    return Status();
  }

  Status WriteOut() {
    Status status = file_->WriteAt(buffer_start_, buffer_.data(), buffer_.size());
    buffer_start_ += buffer_.size();
    buffer_.clear();
    return status;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  platform::UpdatableFile* file_;
  std::uint64_t buffer_start_;
  std::vector<std::uint8_t> buffer_;
};

bool IsNewData(const PlannedEntry& planned) {
  return planned.match == EntryMatch::kDifferent && planned.entry->info.kind == EntryKind::kFile &&
         planned.entry->info.size > 0;
}

class InPlaceUpdate {
 public:
  InPlaceUpdate(const ArchivePlan& plan, const Archive& archive)
      : plan_(plan),
        archive_(archive),
        directory_(archive.directory()),
        old_length_(archive.file()->size()) {}

  Status Run(bool* done) {
    *done = false;
    if (!Fits()) return Status();
    bool usable = false;
    if (Status status = OpenArchive(&usable); !status.ok() || !usable) return status;
    OldEnd old_end{old_length_, directory_.end_offset, directory_.end64_offset};
    if (!UpdateJournal::Begin(plan_.target, old_end, &journal_).ok()) return Status();
    Status status = AppendTail();
    if (status.ok()) status = file_.Flush();
    if (status.ok()) status = journal_.Commit(file_);
    if (status.ok()) status = journal_.Remove();
    if (!status.ok()) {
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
  bool Fits() const {
    if (directory_.comment_size != 0) return false;
    std::uint64_t kept = 0;
    std::uint64_t appended = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      std::uint64_t header = kLocalHeaderSize + planned.entry->name.size() + 64;
      if (planned.index && planned.match == EntryMatch::kSame) {
        kept += header + directory_.record(*planned.index).compressed_size;
      } else if (planned.index && planned.match == EntryMatch::kSameData) {
        appended += header + directory_.record(*planned.index).compressed_size;
      } else {
        // Deflate may grow incompressible data by a little.
        appended += header + planned.entry->info.size + planned.entry->info.size / 1000 +
                    planned.entry->link_target.size();
      }
      appended += kCentralRecordSize + planned.entry->name.size() + 64;
    }
    std::uint64_t length = old_length_ + appended;
    if (length > kMaxPlainValue) return false;
    return static_cast<double>(length - kept - appended) <= kMaxDeadShare * length;
  }

  Status OpenArchive(bool* usable) {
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
    if (!plan_.replaces || identity != *plan_.replaces || size != old_length_) {
      return Status::Error(plan_.target,
                           "was changed by another program while zip.exe was updating it");
    }
    *usable = links == 1;
    return Status();
  }

  Status AppendTail() {
    writer_ = std::make_unique<TailWriter>(&file_, old_length_);
    StartCompression();
    std::size_t job = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      if (planned.index && planned.match == EntryMatch::kSame) continue;
      Status status = IsNewData(planned) ? AppendCompressed(planned, job++) : AppendEntry(planned);
      if (!status.ok()) return status;
    }
    progress_->Finish();
    // The directory goes out record by record: it is never held whole.
    std::uint64_t offset = writer_->position();
    std::vector<std::uint8_t> record;
    std::size_t written = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      record.clear();
      if (planned.index && planned.match == EntryMatch::kSame) {
        if (Status status = Keep(planned, &record); !status.ok()) return status;
      } else {
        AppendCentralRecord(written_[written++], &record);
      }
      if (Status status = writer_->Append(record.data(), record.size()); !status.ok()) {
        return status;
      }
    }
    std::uint64_t end_at = writer_->position();
    record.clear();
    AppendEndRecords(plan_.entries.size(), offset, end_at - offset, end_at, &record);
    Status status = writer_->Append(record.data(), record.size());
    return status.ok() ? writer_->WriteOut() : status;
  }

  void StartCompression() {
    std::vector<const FolderEntry*> files;
    std::uint64_t bytes = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      if (!IsNewData(planned)) continue;
      files.push_back(planned.entry);
      bytes += planned.entry->info.size;
    }
    progress_ = std::make_unique<ProgressLine>("Packing", files.size(), bytes);
    pipeline_ = std::make_unique<CompressionPipeline>(plan_.folder, std::move(files), plan_.level);
  }

  EntryDescription Describe(const FolderEntry& entry) const {
    EntryDescription description;
    description.name = entry.name;
    description.kind = entry.info.kind;
    description.mode = entry.info.mode;
    description.mtime = StorableTime(entry.info.mtime_seconds);
    description.local_header_offset = writer_->position();
    return description;
  }

  Status Unchecked(const FolderEntry& entry) const {
    return Status::Error(plan_.target, "entry " + QuotedEntryName(entry.name) +
                                           " would be kept without being checked");
  }

  // An entry whose data is known at once: copied, a folder, a link or an empty file.
  Status AppendEntry(const PlannedEntry& planned) {
    const FolderEntry& entry = *planned.entry;
    EntryDescription description = Describe(entry);
    std::string_view data;
    if (planned.index && planned.match == EntryMatch::kSameData &&
        entry.info.kind != EntryKind::kDirectory) {
      return Copy(planned, description);
    }
    if (entry.info.kind == EntryKind::kSymlink) data = entry.link_target;
    if (entry.info.kind != EntryKind::kDirectory) {
      description.crc = libdeflate_crc32(0, data.data(), data.size());
      description.size = description.compressed_size = data.size();
      description.own_field =
          EncodeOwnField(plan_.checked_at, {description.crc, description.crc, data.size()});
    }
    std::vector<std::uint8_t> header;
    AppendLocalHeader(description, &header);
    header.insert(header.end(), data.begin(), data.end());
    written_.push_back(description);
    return writer_->Append(header.data(), header.size());
  }

  // An entry left where it lies: its central record as it was, with our field renewed where
  // its contents were compared just now or it lacked the checksum.
  Status Keep(const PlannedEntry& planned, std::vector<std::uint8_t>* central) {
    const FolderEntry& entry = *planned.entry;
    CentralRecord record = directory_.record(*planned.index);
    std::span<const std::uint8_t> bytes = directory_.record_bytes(record);
    bool new_check = planned.checked_now && entry.info.kind == EntryKind::kFile;
    if (entry.info.kind == EntryKind::kDirectory || (!new_check && planned.checksum_recorded)) {
      central->insert(central->end(), bytes.begin(), bytes.end());
      return Status();
    }
    if (!planned.checksum) return Unchecked(entry);
    std::int64_t checked_at =
        new_check ? plan_.checked_at : record.own.checked_at.value_or(plan_.checked_at);
    AppendCentralRecordWithOwnField(bytes, EncodeOwnField(checked_at, *planned.checksum), central);
    return Status();
  }

  // An entry whose data stays but whose time or mode changed: the time is in the local header
  // too, so the stored data is copied behind a new one, and checked against the checksum taken
  // by the check of copies as it goes.
  Status Copy(const PlannedEntry& planned, EntryDescription description) {
    CentralRecord record = directory_.record(*planned.index);
    if (!planned.data_checked || !planned.checksum) return Unchecked(*planned.entry);
    std::uint8_t fixed[kLocalHeaderSize];
    if (Status status = file_.ReadAt(record.local_header_offset, fixed, sizeof fixed);
        !status.ok()) {
      return status;
    }
    std::uint64_t from = record.local_header_offset + LocalHeaderLength(fixed);
    description.method = record.method;
    description.crc = record.crc;
    description.compressed_size = record.compressed_size;
    description.size = record.size;
    description.own_field = EncodeOwnField(plan_.checked_at, *planned.checksum);
    std::vector<std::uint8_t> bytes;
    AppendLocalHeader(description, &bytes);
    if (Status status = writer_->Append(bytes.data(), bytes.size()); !status.ok()) return status;
    std::uint32_t stored_crc = 0;
    for (std::uint64_t done = 0; done < record.compressed_size;) {
      bytes.resize(std::min<std::uint64_t>(record.compressed_size - done, std::size_t{1} << 20));
      if (Status status = file_.ReadAt(from + done, bytes.data(), bytes.size()); !status.ok()) {
        return status;
      }
      stored_crc = libdeflate_crc32(stored_crc, bytes.data(), bytes.size());
      if (Status status = writer_->Append(bytes.data(), bytes.size()); !status.ok()) return status;
      done += bytes.size();
    }
    if (stored_crc != planned.checksum->stored_crc) {
      return Status::Error(
          plan_.target, "entry " + QuotedEntryName(record.name) + " changed while it was copied");
    }
    written_.push_back(description);
    return Status();
  }

  // A file compressed now, by the pipeline: its header is patched once its sizes are known.
  Status AppendCompressed(const PlannedEntry& planned, std::size_t job) {
    EntryDescription description = Describe(*planned.entry);
    description.method = plan_.level == 0 ? kMethodStore : kMethodDeflate;
    std::vector<std::uint8_t> header;
    AppendLocalHeader(description, &header);
    if (Status status = writer_->Append(header.data(), header.size()); !status.ok()) {
      return status;
    }
    std::uint32_t stored_crc = 0;
    CompressedPiece piece;
    do {
      if (Status status = pipeline_->TakePiece(job, &piece); !status.ok()) return status;
      description.crc =
          static_cast<std::uint32_t>(crc32_combine(description.crc, piece.crc, piece.raw_size));
      description.size += piece.raw_size;
      description.compressed_size += piece.data.size();
      stored_crc = libdeflate_crc32(stored_crc, piece.data.data(), piece.data.size());
      progress_->Advance(piece.last ? 1 : 0, piece.raw_size);
      if (Status status = writer_->Append(piece.data.data(), piece.data.size()); !status.ok()) {
        return status;
      }
    } while (!piece.last);
    if (description.compressed_size > kMaxPlainValue) {
      return Status::Error(plan_.target, "entry " + QuotedEntryName(description.name) +
                                             " grew too large to be added in place");
    }
    description.own_field = EncodeOwnField(
        plan_.checked_at, {stored_crc, description.crc, description.compressed_size});
    auto sizes = LocalSizes(description);
    written_.push_back(description);
    return writer_->Patch(description.local_header_offset + kLocalCrcOffset, sizes.data(),
                          sizes.size());
  }

  const ArchivePlan& plan_;
  const Archive& archive_;
  const CentralDirectory& directory_;
  std::uint64_t old_length_;
  platform::UpdatableFile file_;
  UpdateJournal journal_;
  std::unique_ptr<TailWriter> writer_;
  std::unique_ptr<ProgressLine> progress_;
  std::unique_ptr<CompressionPipeline> pipeline_;
  // What the entries written hold, in the plan's order, for their central records.
  std::vector<EntryDescription> written_;
};

}  // namespace

Status UpdateInPlace(const ArchivePlan& plan, const Archive& archive, bool* done) {
  return InPlaceUpdate(plan, archive).Run(done);
}

}  // namespace orvane::tools
