// Reading a file at any offset, for code that parses a file's structure by jumping around in it
// (the extractor's check of where an archive's entries lie), and reading a small file whole.
// Reading never stands in the way of others: a file held under a FileLock can be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(ReadableFile&&) = default;
  ReadableFile& operator=(ReadableFile&&) = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Opens the file at `path` for reading and takes its size.
  static Status Open(const std::string& path, ReadableFile* file);

  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

  // Reads exactly `size` bytes at `offset`; reaching the end of the file first is an error.
  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

 private:
  ReadableFile(NativeHandle handle, std::uint64_t size, std::string path)
      : handle_(handle), size_(size), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::uint64_t size_ = 0;
  std::string path_;
};

// Reads the whole file at `path` into `contents`.
Status ReadWholeFile(const std::string& path, std::string* contents);

// Reads the first `most` bytes of the file at `path` into `contents`, or all of it when it is
// shorter: what lies beyond is never read.
Status ReadFileStart(const std::string& path, std::uint64_t most, std::string* contents);

}  // namespace orvane::platform
