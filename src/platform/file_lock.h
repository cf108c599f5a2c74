// An advisory lock on a file, held while the object lives. The launcher holds one on a
// package's companion file for the whole launch, so two launches of one package never share
// its folder. Nothing is written: no marker file is left behind when a process dies.
#pragma once

#include <string>

#include "platform/status.h"

namespace orvane::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on the existing file `path` without waiting. `*busy` tells whether another
  // process holds it (the status then names the file); other failures leave `*busy` false.
  static Status TryAcquire(const std::string& path, FileLock* lock, bool* busy);

 private:
  explicit FileLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace orvane::platform
