#include "tools/packer/archive_writer.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/replacement_file.h"
#include "tools/common/progress_line.h"
#include "tools/common/zip_fields.h"
#include "tools/packer/compression_pipeline.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// The time for the MS-DOS date and time, which hold the years 1980 to 2107 only. libzip does not
// bound the year, so that a reader that takes only those would see 2200 as 2072: they get the
// nearest time they hold instead (a day inside, whatever the time zone).
time_t DosTime(std::int64_t seconds) {
  constexpr std::int64_t kFirst = 315619200;  // 1980-01-02 00:00:00
  constexpr std::int64_t kLast = 4354646400;  // 2107-12-30 00:00:00
  return static_cast<time_t>(std::clamp(seconds, kFirst, kLast));
}

// What the entry sources share: the pipeline, the progress line, the first failure, and the
// piece being copied out (libzip writes one entry at a time).
struct CompressionContext {
  CompressionContext() { zip_error_init(&error); }
  ~CompressionContext() { zip_error_fini(&error); }

  std::unique_ptr<CompressionPipeline> pipeline;
  std::unique_ptr<ProgressLine> progress;
  CompressedPiece piece;
  std::size_t offset = 0;  // of the next byte of `piece` to hand out
  zip_error_t error;
  Status failure;
};

// The libzip source of one file's data, compressed by the pipeline. libzip asks for the stat
// twice: before reading, when only the size is known, and after, when the CRC is. There is one
// per file packed anew, so it holds little.
class EntrySource {
 public:
  EntrySource(CompressionContext* context, const FolderEntry* entry, bool stored)
      : context_(context), entry_(entry), stored_(stored) {}

  const FolderEntry* entry() const { return entry_; }
  // The index of its entry: libzip writes entries in index order.
  zip_uint64_t index() const { return index_; }
  void set_index(zip_uint64_t index) { index_ = index; }
  // Its place among the files the pipeline compresses, which is the order libzip reads them.
  void set_job(std::size_t job) { job_ = job; }
  // The CRC-32 of the data as handed to libzip, which writes it as it is; complete once libzip
  // has read it all.
  std::uint32_t stored_crc() const { return stored_crc_; }
  bool finished() const { return finished_; }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<EntrySource*>(state)->Handle(data, length, command);
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      case ZIP_SOURCE_READ:
        return Read(static_cast<std::uint8_t*>(data), length);
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
        stat->size = entry_->info.size;
        stat->comp_method = stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (finished_) {
          stat->valid |= ZIP_STAT_CRC;
          stat->crc = crc_;
        }
        return sizeof(*stat);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&context_->error, data, length);
      default:  // open, close, free: nothing to do
        return 0;
    }
  }

  zip_int64_t Read(std::uint8_t* data, zip_uint64_t length) {
    CompressedPiece& piece = context_->piece;
    std::size_t& offset = context_->offset;
    zip_uint64_t done = 0;
    while (done < length && !(finished_ && offset == piece.data.size())) {
      if (offset == piece.data.size()) {
        if (Status status = context_->pipeline->TakePiece(job_, &piece); !status.ok()) {
          if (context_->failure.ok()) context_->failure = status;
          zip_error_set(&context_->error, ZIP_ER_READ, 0);
          return -1;
        }
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece.crc, piece.raw_size));
        stored_crc_ = libdeflate_crc32(stored_crc_, piece.data.data(), piece.data.size());
        offset = 0;
        finished_ = piece.last;
        context_->progress->Advance(finished_ ? 1 : 0, piece.raw_size);
        continue;
      }
      std::size_t count = std::min<std::size_t>(length - done, piece.data.size() - offset);
      std::memcpy(data + done, piece.data.data() + offset, count);
      offset += count;
      done += count;
    }
    if (finished_ && offset == piece.data.size()) {
      piece.data = std::vector<std::uint8_t>();  // all delivered: free it, ready for the next
      offset = 0;
    }
    return static_cast<zip_int64_t>(done);
  }

  CompressionContext* context_;
  const FolderEntry* entry_;
  zip_uint64_t index_ = 0;
  std::size_t job_ = 0;
  bool stored_;
  bool finished_ = false;
  std::uint32_t crc_ = 0;
  std::uint32_t stored_crc_ = 0;
};

// Deletes, replaces and adds entries as planned, then writes the archive.
class ArchiveUpdate {
 public:
  ArchiveUpdate(const ArchivePlan& plan, Archive* archive)
      : plan_(plan), archive_(archive), handle_(archive->handle()) {}
  ~ArchiveUpdate() {
    // Unless written, the archive's changes go before the sources they refer to, and the
    // pipeline's threads stop before the sources they feed.
    archive_->Discard();
    context_.pipeline.reset();
  }

  Status Apply() {
    if (Status status = DeleteEntriesOfFilesGone(); !status.ok()) return status;
    for (const PlannedEntry& planned : plan_.entries) {
      if (Status status = ApplyEntry(planned); !status.ok()) return status;
    }
    return Status();
  }

  Status Write() {
    platform::ReplacementFile file;
    if (Status status = platform::ReplacementFile::Create(
            plan_.target, &file, {.create_only = !plan_.replaces.has_value()});
        !status.ok()) {
      return Status::Error(status.path(), "cannot create the new archive here: " + status.reason());
    }
    if (plan_.mode) {
      if (Status status = file.SetMode(*plan_.mode); !status.ok()) return status;
    }
    archive_->source().WriteInto(&file);
    StartCompression();
    Status closed = archive_->Close();
    context_.progress->Finish();
    if (!closed.ok()) {
      archive_->Discard();
      return context_.failure.ok() ? closed : context_.failure;
    }
    if (Status status = FillInChecksums(file); !status.ok()) return status;
    // The lock keeps other packers away; this catches a program that takes no lock.
    if (plan_.replaces) {
      platform::FileInfo now;
      if (!platform::GetFileInfo(plan_.target, &now).ok() ||
          std::make_pair(now.device, now.inode) != *plan_.replaces) {
        return Status::Error(plan_.target,
                             "was replaced by another program while zip.exe was updating it");
      }
    }
    bool taken = false;
    Status committed = file.Commit(&taken);
    if (taken) {
      return Status::Error(plan_.target,
                           "another program created this archive meanwhile; try again when it "
                           "has finished",
                           ErrorKind::kExists);
    }
    return committed;
  }

 private:
  Status DeleteEntriesOfFilesGone() {
    std::vector<bool> kept(archive_->entry_count());
    for (const PlannedEntry& planned : plan_.entries) {
      if (planned.index) kept[*planned.index] = true;
    }
    for (zip_uint64_t index = 0; index < kept.size(); ++index) {
      if (!kept[index] && zip_delete(handle_, index) != 0) return archive_->LibzipError();
    }
    return Status();
  }

  Status ApplyEntry(const PlannedEntry& planned) {
    const FolderEntry& entry = *planned.entry;
    switch (planned.match) {
      case EntryMatch::kSame: {
        if (!planned.data_checked) return Unchecked(entry);
        // Its field changes when the contents were compared just now, or lacks the checksum.
        bool new_check = planned.checked_now && entry.info.kind == EntryKind::kFile;
        if (entry.info.kind == EntryKind::kDirectory || (!new_check && planned.checksum_recorded)) {
          return Status();
        }
        if (!planned.checksum) return Unchecked(entry);
        std::int64_t checked_at = new_check ? plan_.checked_at
                                            : archive_->directory()
                                                  .record(*planned.index)
                                                  .own.checked_at.value_or(plan_.checked_at);
        return SetField(*planned.index, kCheckedAtFieldId,
                        EncodeOwnField(checked_at, *planned.checksum), ZIP_FL_CENTRAL);
      }
      case EntryMatch::kSameData:
        if (!planned.data_checked || !planned.checksum) return Unchecked(entry);
        return Describe(*planned.index, entry, planned.checksum);
      case EntryMatch::kDifferent:
        break;
    }
    if (entry.info.kind == EntryKind::kDirectory) {
      if (planned.index) return Describe(*planned.index, entry, std::nullopt);
      zip_int64_t index = zip_dir_add(handle_, entry.name.c_str(), ZIP_FL_ENC_GUESS);
      if (index < 0) return archive_->LibzipError();
      return Describe(static_cast<zip_uint64_t>(index), entry, std::nullopt);
    }
    bool stored = true;
    zip_source_t* source = nullptr;
    EntrySource* compressed = nullptr;
    std::optional<StoredChecksum> checksum;  // known now for data stored as it is
    if (entry.info.kind == EntryKind::kSymlink) {
      source = zip_source_buffer(handle_, entry.link_target.data(), entry.link_target.size(), 0);
      std::uint32_t crc = libdeflate_crc32(0, entry.link_target.data(), entry.link_target.size());
      checksum = StoredChecksum{crc, crc, entry.link_target.size()};
    } else if (entry.info.size == 0) {
      source = zip_source_buffer(handle_, nullptr, 0, 0);
      checksum = StoredChecksum{};
    } else {
      stored = plan_.level == 0;
      compressed = &sources_.emplace_back(&context_, &entry, stored);
      source = zip_source_function(handle_, EntrySource::Callback, compressed);
    }
    if (source == nullptr) return archive_->LibzipError();
    zip_int64_t index = planned.index ? static_cast<zip_int64_t>(*planned.index) : -1;
    if (index >= 0
            ? zip_file_replace(handle_, index, source, 0) != 0
            : (index = zip_file_add(handle_, entry.name.c_str(), source, ZIP_FL_ENC_GUESS)) < 0) {
      zip_source_free(source);
      return archive_->LibzipError();
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (compressed != nullptr) compressed->set_index(at);
    // A source that says it holds deflated data is written as it is, unless the entry asks for
    // another method: an entry replaced keeps the old one's, so it is always set.
    if (zip_set_file_compression(handle_, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
      return archive_->LibzipError();
    }
    return Describe(at, entry, checksum);
  }

  Status Unchecked(const FolderEntry& entry) const {
    return Status::Error(plan_.target, "entry " + QuotedEntryName(entry.name) +
                                           " would be copied without being checked");
  }

  // Sets what Info-ZIP restores (type, mode, time) and, for a file or a link, our field: with
  // `checksum`, or with room for the checksum that FillInChecksums writes once it is known.
  Status Describe(zip_uint64_t index, const FolderEntry& entry,
                  const std::optional<StoredChecksum>& checksum) {
    const platform::FileInfo& info = entry.info;
    std::int64_t mtime = StorableTime(info.mtime_seconds);
    if (zip_file_set_external_attributes(handle_, index, 0, ZIP_OPSYS_UNIX,
                                         UnixExternalAttributes(info.kind, info.mode)) != 0 ||
        zip_file_set_mtime(handle_, index, DosTime(mtime), 0) != 0) {
      return archive_->LibzipError();
    }
    // The extended timestamp, which every reader knows, where it holds the time; the NTFS field
    // for the others. An entry replaced keeps the old one's fields unless they are set again.
    std::optional<std::int32_t> seconds = ZipSeconds(mtime);
    Status status = seconds ? SetField(index, kExtendedTimestampFieldId,
                                       EncodeExtendedTimestamp(*seconds), kBothHeaders)
                            : RemoveField(index, kExtendedTimestampFieldId, kBothHeaders);
    if (status.ok()) {
      status = seconds ? RemoveField(index, kNtfsFieldId, kBothHeaders)
                       : SetField(index, kNtfsFieldId, EncodeNtfsTimes(mtime), kBothHeaders);
    }
    if (!status.ok()) return status;
    if (info.kind == EntryKind::kDirectory) {
      return RemoveField(index, kCheckedAtFieldId, ZIP_FL_CENTRAL);
    }
    return SetField(index, kCheckedAtFieldId,
                    EncodeOwnField(plan_.checked_at, checksum.value_or(StoredChecksum{})),
                    ZIP_FL_CENTRAL);
  }

  // Writes the checksums of the entries compressed now into our fields in the new file's
  // central directory, where Describe left room for them.
  Status FillInChecksums(platform::ReplacementFile& file) {
    if (sources_.empty()) return Status();
    std::unordered_map<std::string_view, std::uint32_t> stored_crcs;
    for (const EntrySource& source : sources_) {
      if (!source.finished()) return Status::Error(plan_.target, "an entry was not written whole");
      stored_crcs.emplace(source.entry()->name, source.stored_crc());
    }
    CentralDirectory directory;
    auto read = [&file](std::uint64_t offset, void* data, std::size_t size) {
      return file.ReadAt(offset, data, size);
    };
    if (Status status = ReadCentralDirectory(plan_.target, archive_->source().written_length(),
                                             read, &directory);
        !status.ok()) {
      return status;
    }
    std::vector<std::uint8_t>& bytes = directory.bytes;
    std::size_t filled = 0;
    for (std::size_t index = 0; index < directory.count(); ++index) {
      CentralRecord record = directory.record(index);
      auto found = stored_crcs.find(record.name);
      if (found == stored_crcs.end()) continue;
      if (record.own_field_size != kOwnFieldSize) {
        return Status::Error(plan_.target, "the new archive lacks room for the checksum of " +
                                               QuotedEntryName(record.name));
      }
      auto field = EncodeOwnField(*record.own.checked_at,
                                  {found->second, record.crc, record.compressed_size});
      std::memcpy(bytes.data() + (record.own_field_offset - directory.offset), field.data(),
                  field.size());
      ++filled;
    }
    if (filled != stored_crcs.size()) {
      return Status::Error(plan_.target, "the new archive lacks entries just written");
    }
    return file.WriteAt(directory.offset, bytes.data(), bytes.size());
  }

  static constexpr zip_flags_t kBothHeaders = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;

  // Puts `field` in place of any field `id` the entry has.
  template <std::size_t size>
  Status SetField(zip_uint64_t index, zip_uint16_t id, const std::array<std::uint8_t, size>& field,
                  zip_flags_t where) {
    if (Status status = RemoveField(index, id, where); !status.ok()) return status;
    if (zip_file_extra_field_set(handle_, index, id, ZIP_EXTRA_FIELD_NEW, field.data(), size,
                                 where) != 0) {
      return archive_->LibzipError();
    }
    return Status();
  }

  Status RemoveField(zip_uint64_t index, zip_uint16_t id, zip_flags_t where) {
    if (zip_file_extra_field_delete_by_id(handle_, index, id, ZIP_EXTRA_FIELD_ALL, where) != 0) {
      return archive_->LibzipError();
    }
    return Status();
  }

  // libzip writes entries in index order; the pipeline compresses the files in the same order.
  void StartCompression() {
    std::vector<EntrySource*> order;
    order.reserve(sources_.size());
    for (EntrySource& source : sources_) order.push_back(&source);
    std::sort(order.begin(), order.end(),
              [](const EntrySource* a, const EntrySource* b) { return a->index() < b->index(); });
    std::vector<const FolderEntry*> files;
    std::uint64_t bytes = 0;
    files.reserve(order.size());
    for (EntrySource* source : order) {
      source->set_job(files.size());
      files.push_back(source->entry());
      bytes += source->entry()->info.size;
    }
    context_.progress = std::make_unique<ProgressLine>("Packing", files.size(), bytes);
    context_.pipeline =
        std::make_unique<CompressionPipeline>(plan_.folder, std::move(files), plan_.level);
  }

  const ArchivePlan& plan_;
  Archive* archive_;
  zip_t* handle_;
  CompressionContext context_;
  std::deque<EntrySource> sources_;  // of the files compressed anew
};

}  // namespace

Status WriteArchive(const ArchivePlan& plan, Archive* archive) {
  if (Status status = archive->OpenInLibzip(); !status.ok()) return status;
  for (const PlannedEntry& planned : plan.entries) {
    if (!planned.index || planned.match == EntryMatch::kDifferent) continue;
    if (Status status = archive->CheckDescribedAlike(*planned.index); !status.ok()) return status;
  }
  ArchiveUpdate update(plan, archive);
  if (Status status = update.Apply(); !status.ok()) return status;
  return update.Write();
}

}  // namespace orvane::tools
