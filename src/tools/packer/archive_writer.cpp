#include "tools/packer/archive_writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/replacement_file.h"
#include "tools/common/progress_line.h"
#include "tools/packer/compression_pipeline.h"
#include "tools/packer/zip_fields.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// The libzip source through which the new archive is written into the replacement file. Writes
// are gathered in a buffer; libzip's rewrites of an entry's header just behind it land in the
// buffer too, so small entries cost no extra system calls.
class OutputSink {
 public:
  explicit OutputSink(platform::ReplacementFile* file) : file_(file) { zip_error_init(&error_); }
  ~OutputSink() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<OutputSink*>(state)->Handle(data, length, command);
  }
  const Status& failure() const { return failure_; }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // "No such file": libzip then starts a new, empty archive.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_WRITE:
        return Write(static_cast<const std::uint8_t*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE: {
        zip_int64_t position =
            zip_source_seek_compute_offset(position_, Length(), data, length, &error_);
        if (position < 0) return -1;
        position_ = static_cast<std::uint64_t>(position);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return Flush() ? 0 : -1;
      case ZIP_SOURCE_REMOVE:  // the packer never closes an archive without entries
        zip_error_set(&error_, ZIP_ER_REMOVE, 0);
        return -1;
      default:  // nothing is ever read back, and there is nothing to undo or free
        return 0;
    }
  }

  std::uint64_t Length() const { return std::max(end_, buffer_offset_ + buffer_.size()); }

  zip_int64_t Write(const std::uint8_t* data, zip_uint64_t length) {
    if (buffer_.empty()) {
      buffer_offset_ = position_;
    } else if (position_ < buffer_offset_ || position_ > buffer_offset_ + buffer_.size()) {
      if (!Flush()) return -1;
      buffer_offset_ = position_;
    }
    std::size_t at = static_cast<std::size_t>(position_ - buffer_offset_);
    if (at + length > buffer_.size()) buffer_.resize(at + length);
    std::memcpy(buffer_.data() + at, data, length);
    position_ += length;
    if (buffer_.size() >= kBufferSize && !Flush()) return -1;
    return static_cast<zip_int64_t>(length);
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    if (Status status = file_->WriteAt(buffer_offset_, buffer_.data(), buffer_.size());
        !status.ok()) {
      failure_ = status;
      zip_error_set(&error_, ZIP_ER_WRITE, 0);
      return false;
    }
    end_ = std::max(end_, buffer_offset_ + buffer_.size());
    buffer_.clear();
    return true;
  }

  platform::ReplacementFile* file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0;  // where buffer_[0] goes in the file
  std::uint64_t position_ = 0;
  std::uint64_t end_ = 0;  // bytes already in the file
  zip_error_t error_;
  Status failure_;
};

// What the entry sources share: the pipeline, the progress line and the first failure.
struct CompressionContext {
  std::unique_ptr<CompressionPipeline> pipeline;
  std::unique_ptr<ProgressLine> progress;
  Status failure;
};

// The libzip source of one file's data, compressed by the pipeline. libzip asks for the stat
// twice: before reading, when only the size is known, and after, when the CRC is.
class EntrySource {
 public:
  EntrySource(CompressionContext* context, std::size_t job, std::uint64_t size, bool stored)
      : context_(context), job_(job), size_(size), stored_(stored) {
    zip_error_init(&error_);
  }
  ~EntrySource() { zip_error_fini(&error_); }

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
        stat->size = size_;
        stat->comp_method = stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (finished_) {
          stat->valid |= ZIP_STAT_CRC;
          stat->crc = crc_;
        }
        return sizeof(*stat);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      default:  // open, close, free: nothing to do
        return 0;
    }
  }

  zip_int64_t Read(std::uint8_t* data, zip_uint64_t length) {
    zip_uint64_t done = 0;
    while (done < length) {
      if (offset_ == piece_.data.size()) {
        if (finished_) break;
        if (Status status = context_->pipeline->TakePiece(job_, &piece_); !status.ok()) {
          if (context_->failure.ok()) context_->failure = status;
          zip_error_set(&error_, ZIP_ER_READ, 0);
          return -1;
        }
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece_.crc, piece_.raw_size));
        offset_ = 0;
        finished_ = piece_.last;
        context_->progress->Advance(finished_ ? 1 : 0, piece_.raw_size);
        continue;
      }
      std::size_t count = std::min<std::size_t>(length - done, piece_.data.size() - offset_);
      std::memcpy(data + done, piece_.data.data() + offset_, count);
      offset_ += count;
      done += count;
      if (finished_ && offset_ == piece_.data.size()) {
        piece_.data = std::vector<std::uint8_t>();  // all delivered: free it now
        offset_ = 0;
      }
    }
    return static_cast<zip_int64_t>(done);
  }

  CompressionContext* context_;
  std::size_t job_;
  std::uint64_t size_;
  bool stored_;
  CompressedPiece piece_;
  std::size_t offset_ = 0;
  bool finished_ = false;
  std::uint32_t crc_ = 0;
  zip_error_t error_;
};

class ArchiveBuilder {
 public:
  ArchiveBuilder(const ArchivePlan& plan, platform::ReplacementFile* file)
      : plan_(plan), sink_(file) {}
  ~ArchiveBuilder() {
    if (archive_ != nullptr) zip_discard(archive_);
    // The pipeline's threads stop before the sources they feed go away.
    context_.pipeline.reset();
  }

  Status Build() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* output = zip_source_function_create(OutputSink::Callback, &sink_, &error);
    if (output != nullptr) {
      archive_ = zip_open_from_source(output, ZIP_CREATE, &error);
      if (archive_ == nullptr) zip_source_free(output);
    }
    Status status;
    if (archive_ == nullptr) status = Status::Error(plan_.target, zip_error_strerror(&error));
    zip_error_fini(&error);
    if (!status.ok()) return status;

    std::vector<CompressionJob> jobs;
    std::uint64_t bytes_to_compress = 0;
    for (const PlannedEntry& planned : plan_.entries) {
      if (Status status = AddEntry(planned, &jobs); !status.ok()) return status;
      if (planned.reused_data == nullptr && planned.entry->info.kind == EntryKind::kFile) {
        bytes_to_compress += planned.entry->info.size;
      }
    }
    context_.progress = std::make_unique<ProgressLine>("Packing", jobs.size(), bytes_to_compress);
    context_.pipeline = std::make_unique<CompressionPipeline>(std::move(jobs), plan_.level);
    int closed = zip_close(archive_);
    context_.progress->Finish();
    if (closed == 0) {
      archive_ = nullptr;
      return Status();
    }
    if (!context_.failure.ok()) return context_.failure;
    if (!sink_.failure().ok()) return sink_.failure();
    return LibzipError();
  }

 private:
  Status LibzipError() const { return Status::Error(plan_.target, zip_strerror(archive_)); }

  Status AddEntry(const PlannedEntry& planned, std::vector<CompressionJob>* jobs) {
    const FolderEntry& entry = *planned.entry;
    zip_source_t* source = nullptr;
    bool stored = true;
    switch (entry.info.kind) {
      case EntryKind::kDirectory:
        return Describe(zip_dir_add(archive_, entry.name.c_str(), ZIP_FL_ENC_GUESS), entry, true);
      case EntryKind::kSymlink:
        source = zip_source_buffer(archive_, entry.link_target.data(), entry.link_target.size(), 0);
        break;
      default:
        if (planned.reused_data != nullptr) {
          source = zip_source_zip(archive_, plan_.old->handle(), planned.reused_data->index,
                                  ZIP_FL_COMPRESSED, 0, -1);
          stored = planned.reused_data->stored;
        } else if (entry.info.size == 0) {
          source = zip_source_buffer(archive_, nullptr, 0, 0);
        } else {
          stored = plan_.level == 0;
          sources_.push_back(
              std::make_unique<EntrySource>(&context_, jobs->size(), entry.info.size, stored));
          jobs->push_back({entry.path, entry.info});
          source = zip_source_function(archive_, EntrySource::Callback, sources_.back().get());
        }
    }
    if (source == nullptr) return LibzipError();
    zip_int64_t index = zip_file_add(archive_, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      return LibzipError();
    }
    return Describe(index, entry, stored);
  }

  // Sets what Info-ZIP restores (type, mode, time) and when the contents were checked.
  Status Describe(zip_int64_t index, const FolderEntry& entry, bool stored) {
    if (index < 0) return LibzipError();
    auto at = static_cast<zip_uint64_t>(index);
    const platform::FileInfo& info = entry.info;
    bool ok = (!stored || zip_set_file_compression(archive_, at, ZIP_CM_STORE, 0) == 0) &&
              zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX,
                                               UnixExternalAttributes(info.kind, info.mode)) == 0 &&
              zip_file_set_mtime(archive_, at, static_cast<time_t>(info.mtime_seconds), 0) == 0;
    if (std::optional<std::int32_t> seconds = ZipSeconds(info.mtime_seconds); ok && seconds) {
      auto field = EncodeExtendedTimestamp(*seconds);
      ok = zip_file_extra_field_set(archive_, at, kExtendedTimestampFieldId, ZIP_EXTRA_FIELD_NEW,
                                    field.data(), field.size(), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
    }
    if (ok && info.kind == EntryKind::kFile) {
      auto field = EncodeCheckedAt(plan_.checked_at);
      ok = zip_file_extra_field_set(archive_, at, kCheckedAtFieldId, ZIP_EXTRA_FIELD_NEW,
                                    field.data(), field.size(), ZIP_FL_CENTRAL) == 0;
    }
    return ok ? Status() : LibzipError();
  }

  const ArchivePlan& plan_;
  OutputSink sink_;
  std::vector<std::unique_ptr<EntrySource>> sources_;
  CompressionContext context_;
  zip_t* archive_ = nullptr;
};

}  // namespace

Status WriteArchive(const ArchivePlan& plan) {
  platform::ReplacementFile file;
  if (Status status = platform::ReplacementFile::Create(plan.target, &file); !status.ok()) {
    return Status::Error(status.path(), "cannot create the new archive here: " + status.reason());
  }
  if (plan.mode) {
    if (Status status = file.SetMode(*plan.mode); !status.ok()) return status;
  }
  if (Status status = ArchiveBuilder(plan, &file).Build(); !status.ok()) return status;
  return file.Commit();
}

}  // namespace orvane::tools
