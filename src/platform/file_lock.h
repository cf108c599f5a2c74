// An advisory lock on a file, held while the object lives. The launcher holds one on a
// package's companion file for the whole launch, so two launches of one package never share
// its folder; the packer holds one on the archive it brings up to date, so two packers never
// work on one archive at once. Nothing is written: no marker file is left behind when a process
// dies.
#pragma once

#include <string>

#include "platform/filesystem.h"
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

  // Takes the lock, without waiting, on the file that `path` names at the moment the lock is
  // held: for a file that its writers replace by renaming a new file over it (each holding this
  // lock on the old one until then). A lock taken on a file that was replaced meanwhile is let
  // go and taken again on the new one. `*info` (if given) describes the file locked; `*busy` as
  // TryAcquire. A `path` that names nothing (or a symbolic link) fails with `*missing` set.
  static Status TryAcquireCurrent(const std::string& path, FileLock* lock, bool* busy,
                                  bool* missing, FileInfo* info = nullptr);

 private:
  explicit FileLock(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace orvane::platform
