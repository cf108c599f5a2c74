#include "tools/packer/entry_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tools/common/buffered_reader.h"
#include "tools/common/progress_line.h"
#include "tools/common/zip_fields.h"
#include "tools/packer/compression_pipeline.h"
#include "tools/packer/entry_records.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// Writes through a buffer, from a start offset on; a local header still in the buffer is
// patched there.
class BufferedWriter {
 public:
  explicit BufferedWriter(const EntryTarget& target)
      : write_(target.write), buffer_start_(target.start) {}

  std::uint64_t position() const { return buffer_start_ + buffer_.size(); }

  Status Append(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() >= kBufferSize ? WriteOut() : Status();
  }

  // Writes `size` bytes at `offset` again; they were appended whole, so they lie either all in
  // the buffer or all before it.
  Status Patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    if (offset < buffer_start_) return write_(offset, data, size);
    std::memcpy(buffer_.data() + (offset - buffer_start_), data, size);
    return Status();
  }

  Status WriteOut() {
    Status status = write_(buffer_start_, buffer_.data(), buffer_.size());
    buffer_start_ += buffer_.size();
    buffer_.clear();
    return status;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  const std::function<Status(std::uint64_t, const void*, std::size_t)>& write_;
  std::uint64_t buffer_start_;
  std::vector<std::uint8_t> buffer_;
};

// What an entry written holds beyond what its folder entry says, until its central record is
// written: kept small, as there is one for every entry.
struct WrittenEntry {
  std::uint64_t local_header_offset = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t stored_crc = 0;  // the checksum of the stored data, for our field
  std::uint16_t method = 0;
};

bool IsNewData(const PlannedEntry& planned) {
  return planned.match == EntryMatch::kDifferent && planned.entry->info.kind == EntryKind::kFile &&
         planned.entry->info.size > 0;
}

class EntryWriter {
 public:
  EntryWriter(const ArchivePlan& plan, const Archive& archive, const EntryTarget& target)
      : plan_(plan),
        directory_(archive.directory()),
        comment_(archive.comment()),
        target_(target),
        writer_(target) {
    if (archive.file() != nullptr) reader_.emplace(*archive.file());
    // An update in place writes only what changed: room for those alone.
    written_.reserve(static_cast<std::size_t>(
        std::count_if(plan.entries.begin(), plan.entries.end(),
                      [this](const PlannedEntry& planned) { return !Stays(planned); })));
  }

  Status Run() {
    StartCompression();
    std::size_t job = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      if (Stays(planned)) continue;
      Status status = IsNewData(planned)  ? AppendCompressed(planned, job++)
                      : IsCopied(planned) ? Copy(planned)
                                          : AppendEntry(planned);
      if (!status.ok()) return status;
    }
    progress_->Finish();
    return AppendDirectory();
  }

 private:
  bool Stays(const PlannedEntry& planned) const {
    return target_.keep_in_place && planned.index && planned.match == EntryMatch::kSame;
  }

  // An entry whose stored data is taken from the old archive.
  static bool IsCopied(const PlannedEntry& planned) {
    return planned.index && planned.match != EntryMatch::kDifferent &&
           planned.entry->info.kind != EntryKind::kDirectory;
  }

  // When the packer last saw the entry's contents: now, unless the entry stays the same without
  // its contents compared now, which keeps the time recorded.
  Status CheckedAt(const PlannedEntry& planned, std::int64_t* checked_at) const {
    *checked_at = plan_.checked_at;
    bool new_check = planned.checked_now && planned.entry->info.kind == EntryKind::kFile;
    if (planned.match != EntryMatch::kSame || new_check) return Status();
    StoredRecord stored;
    Status status = directory_.Record(*planned.index, &stored);
    if (status.ok()) *checked_at = stored.record.own.checked_at.value_or(plan_.checked_at);
    return status;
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

  // What the records of `planned`'s entry say, once written as `written` says.
  Status Describe(const PlannedEntry& planned, const WrittenEntry& written,
                  EntryDescription* description) const {
    const FolderEntry& entry = *planned.entry;
    *description = EntryDescription{.name = entry.name,
                                    .kind = entry.info.kind,
                                    .mode = entry.info.mode,
                                    .mtime = StorableTime(entry.info.mtime_seconds),
                                    .method = written.method,
                                    .crc = written.crc,
                                    .compressed_size = written.compressed_size,
                                    .size = written.size,
                                    .local_header_offset = written.local_header_offset};
    if (entry.info.kind == EntryKind::kDirectory) return Status();
    std::int64_t checked_at = 0;
    Status status = CheckedAt(planned, &checked_at);
    description->own_field =
        EncodeOwnField(checked_at, {written.stored_crc, written.crc, written.compressed_size});
    return status;
  }

  Status Unchecked(const FolderEntry& entry, std::string_view how) const {
    return Status::Error(plan_.target, "entry " + QuotedEntryName(entry.name) + " would be " +
                                           std::string(how) + " without being checked");
  }

  // Encodes the local header of `planned`'s entry into header_, with room for Zip64 sizes when
  // `zip64`.
  Status EncodeLocalHeader(const PlannedEntry& planned, const WrittenEntry& written, bool zip64) {
    EntryDescription description;
    if (Status status = Describe(planned, written, &description); !status.ok()) return status;
    description.local_zip64 = zip64;
    header_.clear();
    AppendLocalHeader(description, &header_);
    return Status();
  }

  Status AppendHeader(const PlannedEntry& planned, const WrittenEntry& written, bool zip64) {
    if (Status status = EncodeLocalHeader(planned, written, zip64); !status.ok()) return status;
    return writer_.Append(header_.data(), header_.size());
  }

  // An entry whose data is known at once: a folder, a link or an empty file.
  Status AppendEntry(const PlannedEntry& planned) {
    const FolderEntry& entry = *planned.entry;
    WrittenEntry written;
    written.local_header_offset = writer_.position();
    std::string_view data;
    if (entry.info.kind == EntryKind::kSymlink) data = entry.link_target;
    if (entry.info.kind != EntryKind::kDirectory) {
      written.crc = written.stored_crc = libdeflate_crc32(0, data.data(), data.size());
      written.size = written.compressed_size = data.size();
    }
    if (Status status = AppendHeader(planned, written, false); !status.ok()) return status;
    written_.push_back(written);
    return writer_.Append(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }

  // An entry whose stored data is copied from the old archive as it is, behind a new local
  // header (its time or mode may have changed), and checked as it goes against the checksum
  // that the check of copies took: what it checked is what is copied.
  Status Copy(const PlannedEntry& planned) {
    const FolderEntry& entry = *planned.entry;
    if (!planned.data_checked || !planned.checksum) return Unchecked(entry, "copied");
    if (Status status = directory_.Record(*planned.index, &stored_); !status.ok()) return status;
    const CentralRecord& record = stored_.record;
    const std::uint8_t* fixed = nullptr;
    if (Status status = reader_->View(record.local_header_offset, kLocalHeaderSize, &fixed);
        !status.ok()) {
      return status;
    }
    std::uint64_t from = record.local_header_offset + LocalHeaderLength(fixed);
    WrittenEntry written;
    written.local_header_offset = writer_.position();
    written.method = record.method;
    written.crc = record.crc;
    written.compressed_size = record.compressed_size;
    written.size = record.size;
    written.stored_crc = planned.checksum->stored_crc;
    bool zip64 = record.size > kMaxPlainValue || record.compressed_size > kMaxPlainValue;
    if (Status status = AppendHeader(planned, written, zip64); !status.ok()) return status;
    std::uint32_t stored_crc = 0;
    if (Status status = reader_->Visit(from, record.compressed_size,
                                       [&](const std::uint8_t* data, std::size_t size) {
                                         stored_crc = libdeflate_crc32(stored_crc, data, size);
                                         return writer_.Append(data, size);
                                       });
        !status.ok()) {
      return status;
    }
    if (stored_crc != planned.checksum->stored_crc) {
      return Status::Error(
          plan_.target, "entry " + QuotedEntryName(record.name) + " changed while it was copied");
    }
    written_.push_back(written);
    return Status();
  }

  // A file compressed now, by the pipeline: its header is written again once its sizes are
  // known.
  Status AppendCompressed(const PlannedEntry& planned, std::size_t job) {
    const FolderEntry& entry = *planned.entry;
    WrittenEntry written;
    written.local_header_offset = writer_.position();
    written.method = plan_.level == 0 ? kMethodStore : kMethodDeflate;
    bool zip64 = LocalZip64Needed(entry.info.size);
    if (Status status = AppendHeader(planned, written, zip64); !status.ok()) return status;
    CompressedPiece piece;
    do {
      if (Status status = pipeline_->TakePiece(job, &piece); !status.ok()) return status;
      written.crc =
          static_cast<std::uint32_t>(crc32_combine(written.crc, piece.crc, piece.raw_size));
      written.size += piece.raw_size;
      written.compressed_size += piece.data.size();
      written.stored_crc =
          libdeflate_crc32(written.stored_crc, piece.data.data(), piece.data.size());
      progress_->Advance(piece.last ? 1 : 0, piece.raw_size);
      if (Status status = writer_.Append(piece.data.data(), piece.data.size()); !status.ok()) {
        return status;
      }
    } while (!piece.last);
    if (!zip64 && written.compressed_size > kMaxPlainValue) {
      return Status::Error(plan_.target, "entry " + QuotedEntryName(entry.name) +
                                             " grew past 4 GiB when compressed; pack it again");
    }
    if (Status status = EncodeLocalHeader(planned, written, zip64); !status.ok()) return status;
    written_.push_back(written);
    return writer_.Patch(written.local_header_offset, header_.data(), header_.size());
  }

  // An entry left where it lies: its central record as it was, with our field renewed where
  // its contents were compared just now or it lacked the checksum.
  Status Keep(const PlannedEntry& planned) {
    const FolderEntry& entry = *planned.entry;
    if (Status status = directory_.Record(*planned.index, &stored_); !status.ok()) return status;
    const std::vector<std::uint8_t>& bytes = stored_.bytes;
    bool new_check = planned.checked_now && entry.info.kind == EntryKind::kFile;
    if (entry.info.kind == EntryKind::kDirectory || (!new_check && planned.checksum_recorded)) {
      header_ = bytes;
      return Status();
    }
    if (!planned.checksum) return Unchecked(entry, "kept");
    std::int64_t checked_at = 0;
    if (Status status = CheckedAt(planned, &checked_at); !status.ok()) return status;
    header_.clear();
    AppendCentralRecordWithOwnField(bytes, EncodeOwnField(checked_at, *planned.checksum), &header_);
    return Status();
  }

  Status AppendDirectory() {
    std::uint64_t offset = writer_.position();
    std::size_t next = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      if (Stays(planned)) {
        if (Status status = Keep(planned); !status.ok()) return status;
      } else {
        EntryDescription description;
        if (Status status = Describe(planned, written_[next++], &description); !status.ok()) {
          return status;
        }
        header_.clear();
        AppendCentralRecord(description, &header_);
      }
      if (Status status = writer_.Append(header_.data(), header_.size()); !status.ok()) {
        return status;
      }
    }
    std::uint64_t end_at = writer_.position();
    header_.clear();
    AppendEndRecords(plan_.entries.size(), offset, end_at - offset, end_at, comment_, &header_);
    Status status = writer_.Append(header_.data(), header_.size());
    return status.ok() ? writer_.WriteOut() : status;
  }

  const ArchivePlan& plan_;
  const CentralDirectory& directory_;
  std::string_view comment_;  // the archive's, kept
  const EntryTarget& target_;
  BufferedWriter writer_;
  std::optional<BufferedReader> reader_;  // of the old archive
  StoredRecord stored_;                   // the old record being read
  std::unique_ptr<ProgressLine> progress_;
  std::unique_ptr<CompressionPipeline> pipeline_;
  std::vector<WrittenEntry> written_;  // in the plan's order
  std::vector<std::uint8_t> header_;   // the record being written
};

}  // namespace

Status WriteEntries(const ArchivePlan& plan, const Archive& archive, const EntryTarget& target) {
  return EntryWriter(plan, archive, target).Run();
}

}  // namespace orvane::tools
