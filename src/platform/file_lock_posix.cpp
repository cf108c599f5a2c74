#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_info_posix.h"
#include "platform/file_lock.h"

namespace orvane::platform {

FileLock::~FileLock() {
  if (handle_ >= 0) close(handle_);  // closing releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Status FileLock::TryAcquire(const std::string& path, FileLock* lock, bool* busy) {
  *busy = false;
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return Status::FromErrno(path, errno);
  if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(handle);
    *busy = err == EWOULDBLOCK;
    return Status::FromErrno(path, err);
  }
  *lock = FileLock(handle);
  return Status();
}

Status FileLock::TryAcquireCurrent(const std::string& path, FileLock* lock, bool* busy,
                                   bool* missing, FileInfo* info) {
  *busy = false;
  *missing = false;
  // Each round that finds the file replaced means another writer finished meanwhile; so many
  // in a row mean something else keeps replacing it.
  for (int round = 0; round < 100; ++round) {
    int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
      int err = errno;
      *missing = err == ENOENT || err == ELOOP;
      return Status::FromErrno(path, err);
    }
    if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      close(handle);
      *busy = err == EWOULDBLOCK;
      return Status::FromErrno(path, err);
    }
    struct stat locked, named;
    if (fstat(handle, &locked) != 0) {
      int err = errno;
      close(handle);
      return Status::FromErrno(path, err);
    }
    if (lstat(path.c_str(), &named) != 0) {
      int err = errno;
      close(handle);
      if (err != ENOENT) return Status::FromErrno(path, err);
      continue;  // removed after we opened it: whatever has the name now is tried next
    }
    if (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      if (info != nullptr) *info = FileInfoFromStat(locked);
      *lock = FileLock(handle);
      return Status();
    }
    close(handle);  // replaced after we opened it: the lock on the old file guards nothing
  }
  return Status::Error(path, "is replaced again and again by another program");
}

}  // namespace orvane::platform
