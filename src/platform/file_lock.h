// An advisory lock on a file, held while the object lives (and, when handed on, while a program
// started with it lives). Two launches of one package, two programs on one application folder,
// and two packers on one archive are kept apart this way. A lock never outlives every process that
// holds it: nothing is left locked when a process dies.
//
// On Windows only a lock on a file made for locking (TryAcquireCreating) outlives a killed taker
// while a child it was handed on to still runs; the others end with their taker there, so that
// the files they are on stay readable by every program (see file_lock_win32.cpp). The folder lock
// is therefore the one that keeps an application's folder from a second launch.
#pragma once

#include <string>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on the existing file `path` without waiting. A status of kind kBusy, naming
  // the file, when another process holds it.
  static Status TryAcquire(const std::string& path, FileLock* lock);

  // Like TryAcquire, creating `path` (empty) when it is missing; a symbolic link there is
  // refused. The lock is on the file that is at `path` when the call returns, never on one that
  // its last holder removed meanwhile.
  static Status TryAcquireCreating(const std::string& path, FileLock* lock);

  bool held() const { return handle_.valid(); }
  const std::string& path() const { return path_; }

  // OK when nobody but the current user and the administrator can change the locked file: it
  // belongs to one of them and (POSIX systems) is writable by no one else. Otherwise an error of
  // kind kPermission naming the file, whose reason names its owner.
  Status CheckOwnedByUser() const;

  // The locked file's contents.
  Status Read(std::string* contents) const;

  // Replaces the locked file's contents and flushes them to disk.
  Status Write(std::string_view contents);

  // Removes the locked file while still holding the lock; the lock ends with the object.
  Status RemoveFile();

  // For the system layer: the handle that RunAndWait hands on to a child.
  NativeHandle native_handle() const { return handle_.get(); }

  // Like TryAcquire, for a file that its writers replace by renaming a new file over it (each
  // holding this lock on the old one until then): the lock is on the file that `path` names
  // when the call returns. `*info` (if given) describes it. A `path` that names nothing, or a
  // symbolic link, fails with kind kNotFound.
  static Status TryAcquireCurrent(const std::string& path, FileLock* lock,
                                  FileInfo* info = nullptr);

 private:
  FileLock(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::string path_;
};

}  // namespace orvane::platform
