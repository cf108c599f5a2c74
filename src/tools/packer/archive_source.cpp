/*
 * Serves libzip both the existing archive and the new one through a single source object. The
 * static Callback forwards each command to Handle, which dispatches reads to Read, writes to
 * Write, and seeks to the read or the write position. Reads come from window_, a copy of up to 256
 * KiB of the existing file that is refilled whenever the read position leaves it. Writes collect
 * in buffer_, which Flush writes to output_ at buffer_start_. Fail keeps the first Status in
 * failure_ and sets error_ for libzip's ZIP_SOURCE_ERROR query. WriteInto must set output_ before
 * libzip begins writing, or BEGIN_WRITE fails.
 */
#include "tools/packer/archive_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::tools {
namespace {

// The read window holds up to 256 KiB, and the write buffer is flushed once it reaches 1 MiB.
constexpr std::size_t kWindowSize = std::size_t{256} << 10;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

ArchiveSource::ArchiveSource(const platform::ReadableFile* existing) : existing_(existing) {
  zip_error_init(&error_);
  buffer_.reserve(kBufferSize + (std::size_t{64} << 10));  // room for the write that fills it
}

ArchiveSource::~ArchiveSource() { zip_error_fini(&error_); }

zip_source_t* ArchiveSource::CreateSource(zip_error_t* error) {
  return zip_source_function_create(Callback, this, error);
}

zip_int64_t ArchiveSource::Callback(void* state, void* data, zip_uint64_t length,
                                    zip_source_cmd_t command) {
  return static_cast<ArchiveSource*>(state)->Handle(data, length, command);
}

zip_int64_t ArchiveSource::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  // Without an existing file the size is 0, so reads return nothing and read seeks are measured
  // against 0.
  std::uint64_t size = existing_ ? existing_->size() : 0;
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      if (!existing_) {
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);  // libzip then starts a new archive
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE;
      stat->size = size;
      return sizeof(*stat);
    }
    case ZIP_SOURCE_READ:
      return Read(static_cast<std::uint8_t*>(data), length);
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
      // Each direction keeps its own position. A write seek is measured against OutputLength,
      // which counts bytes still buffered, so libzip can seek back to a header that is not yet
      // flushed.
      bool reading = command == ZIP_SOURCE_SEEK;
      std::uint64_t& position = reading ? read_position_ : write_position_;
      zip_int64_t moved = zip_source_seek_compute_offset(position, reading ? size : OutputLength(),
                                                         data, length, &error_);
      if (moved < 0) return -1;
      position = static_cast<std::uint64_t>(moved);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(read_position_);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(write_position_);
    case ZIP_SOURCE_BEGIN_WRITE:
      if (output_ == nullptr) return Fail(Status::Error("", "no file to write into"), ZIP_ER_WRITE);
      return 0;
    case ZIP_SOURCE_WRITE:
      return Write(static_cast<const std::uint8_t*>(data), length);
    case ZIP_SOURCE_COMMIT_WRITE:
      // Committing only pushes the buffered bytes into output_.
      return Flush() ? 0 : -1;
    case ZIP_SOURCE_REMOVE:  // the packer never closes an archive without entries
      zip_error_set(&error_, ZIP_ER_REMOVE, 0);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    default:  // open, close, rollback, free: the replacement file's owner discards it
      return 0;
  }
}

zip_int64_t ArchiveSource::Read(std::uint8_t* data, zip_uint64_t length) {
  if (!existing_) return 0;
  std::uint64_t size = existing_->size();
  // The request is clamped to the bytes left, so a position at or past the end reads 0 bytes. For
  // example, with size 1000, position 900 and a request of 300, 100 bytes are read.
  length = std::min<std::uint64_t>(length, size - std::min(read_position_, size));
  zip_uint64_t done = 0;
  while (done < length) {
    // The window is refilled when the position lies outside [window_start_, window_start_ +
    // window_.size()); an empty window always refills.
    if (read_position_ < window_start_ || read_position_ >= window_start_ + window_.size()) {
      // The new window starts at the read position and stops at the file's end, so the last one
      // may be shorter than kWindowSize.
      window_.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size - read_position_)));
      window_start_ = read_position_;
      if (Status status = existing_->ReadAt(window_start_, window_.data(), window_.size());
          !status.ok()) {
        // Cleared so that no stale bytes are served as if they started at window_start_.
        window_.clear();
        return Fail(status, ZIP_ER_READ);
      }
    }
    std::size_t at = static_cast<std::size_t>(read_position_ - window_start_);
    std::size_t count = std::min<std::size_t>(length - done, window_.size() - at);
    std::memcpy(data + done, window_.data() + at, count);
    done += count;
    read_position_ += count;
  }
  return static_cast<zip_int64_t>(done);
}

zip_int64_t ArchiveSource::Write(const std::uint8_t* data, zip_uint64_t length) {
  // A write just behind or at the buffer's end (a header rewritten) stays in the buffer.
  if (buffer_.empty()) {
    buffer_start_ = write_position_;
  } else if (write_position_ < buffer_start_ || write_position_ > buffer_start_ + buffer_.size()) {
    if (!Flush()) return -1;
    buffer_start_ = write_position_;
  }
  std::size_t at = static_cast<std::size_t>(write_position_ - buffer_start_);
  // The buffer grows only when the write reaches past its end; a write inside the buffer
  // overwrites bytes in place.
  if (at + length > buffer_.size()) buffer_.resize(at + length);
  std::memcpy(buffer_.data() + at, data, length);
  write_position_ += length;
  // The flush comes after the copy, so one write may push the buffer past kBufferSize; the
  // constructor reserves room for that.
  if (buffer_.size() >= kBufferSize && !Flush()) return -1;
  return static_cast<zip_int64_t>(length);
}

bool ArchiveSource::Flush() {
  if (buffer_.empty()) return true;
  if (Status status = output_->WriteAt(buffer_start_, buffer_.data(), buffer_.size());
      !status.ok()) {
    Fail(status, ZIP_ER_WRITE);
    return false;
  }
  // written_end_ only grows, so flushing a header rewritten behind it leaves it as it is.
  written_end_ = std::max(written_end_, buffer_start_ + buffer_.size());
  buffer_.clear();
  return true;
}

zip_int64_t ArchiveSource::Fail(Status status, int zip_error_code) {
  // Only the first failure is kept; later ones still update error_ for libzip.
  if (failure_.ok()) failure_ = std::move(status);
  zip_error_set(&error_, zip_error_code, 0);
  return -1;
}

std::uint64_t ArchiveSource::OutputLength() const {
  // The larger of the two covers a buffer that reaches past what is on disk as well as one
  // rewriting bytes behind it.
  return std::max(written_end_, buffer_start_ + buffer_.size());
}

}  // namespace orvane::tools
