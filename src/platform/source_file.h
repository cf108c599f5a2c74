// Reading what a folder being packed holds: the bytes of a file and the target of a symbolic
// link, never following a link and never blocking on a FIFO that took a file's place.
#pragma once

#include <cstddef>
#include <string>

#include "platform/filesystem.h"
#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(SourceFile&&) = default;
  SourceFile& operator=(SourceFile&&) = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens the regular file at `path` for reading, and fills `*info` (if given) with its state. A
  // symbolic link (even one to a file) and anything that is not a regular file are refused, so
  // opening never blocks on a FIFO.
  static Status Open(const std::string& path, SourceFile* file, FileInfo* info = nullptr);

  // Reads from the current position until `size` bytes are in `buffer` or the file ends;
  // `*count` tells how many arrived.
  Status Read(void* buffer, std::size_t size, std::size_t* count);

  // The state of the open file now: compared before and after reading, it shows whether the file
  // changed meanwhile.
  Status GetInfo(FileInfo* info) const;

  const std::string& path() const { return path_; }

 private:
  SourceFile(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::string path_;
};

// The target of the symbolic link at `path`, as the bytes it holds.
Status ReadSymbolicLink(const std::string& path, std::string* target);

}  // namespace orvane::platform
