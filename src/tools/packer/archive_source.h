// The archive file as libzip sees it while bringing it up to date: the existing file (if any)
// read through a window, and the new file written through a buffer into a replacement file that
// takes the old one's place only once complete.
//
// libzip seeks and reads or writes a few bytes several times for every entry (headers written,
// then rewritten once the data's size is known); served from the window and the buffer, that
// costs no system call.
#pragma once

#include <zip.h>

#include <cstdint>
#include <vector>

#include "platform/readable_file.h"
#include "platform/replacement_file.h"
#include "platform/status.h"

namespace orvane::tools {

class ArchiveSource {
 public:
  // `existing` is the current archive, which must outlive this object, or nullptr for a new one.
  explicit ArchiveSource(const platform::ReadableFile* existing);
  ~ArchiveSource();
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  // A libzip source on this object, which must outlive it.
  zip_source_t* CreateSource(zip_error_t* error);

  // Where libzip's writing goes; set before the archive is closed.
  void WriteInto(platform::ReplacementFile* file) { output_ = file; }

  // The first failure of reading or writing, with the file and the system's reason.
  const Status& failure() const { return failure_; }

  // The length of the new file written so far (all of it once libzip has committed it).
  std::uint64_t written_length() const { return OutputLength(); }

 private:
  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Read(std::uint8_t* data, zip_uint64_t length);
  zip_int64_t Write(const std::uint8_t* data, zip_uint64_t length);
  bool Flush();
  zip_int64_t Fail(Status status, int zip_error_code);
  std::uint64_t OutputLength() const;

  const platform::ReadableFile* existing_;
  std::vector<std::uint8_t> window_;  // bytes of the existing file from window_start_ on
  std::uint64_t window_start_ = 0;
  std::uint64_t read_position_ = 0;

  platform::ReplacementFile* output_ = nullptr;
  std::vector<std::uint8_t> buffer_;  // bytes of the new file from buffer_start_ on
  std::uint64_t buffer_start_ = 0;
  std::uint64_t write_position_ = 0;
  std::uint64_t written_end_ = 0;  // bytes already in the new file

  zip_error_t error_;
  Status failure_;
};

}  // namespace orvane::tools
