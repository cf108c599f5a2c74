/*
 * Takes the FileLock locks on POSIX systems as non-blocking exclusive flock locks on a descriptor
 * that is closed on exec. The creating and current variants go through LockNamedFile: after
 * locking, it checks by device and inode that the path still names the locked file, and if not it
 * closes the file and tries again. Read and Write work through the held descriptor. RemoveFile
 * unlinks by path.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_info_posix.h"
#include "platform/file_lock.h"
#include "platform/positional_io_posix.h"

namespace orvane::platform {
namespace {

// Locks the file open as `handle` without waiting; closes it on failure.
Status LockOrClose(int handle, const std::string& path) {
  if (flock(handle, LOCK_EX | LOCK_NB) == 0) return Status();
  // Saved before close, which may overwrite errno.
  int err = errno;
  close(handle);
  return Status::FromErrno(path, err);
}

// TryAcquireCurrent finds a refused link by comparing reasons with this exact text.
constexpr char kLinkReason[] = "is a symbolic link, not a file to lock";

// True when `path` still names the file open as `handle`, described by `*opened`.
bool StillNamed(int handle, const std::string& path, struct stat* opened) {
  // lstat, so a link now at the path never matches the opened file.
  struct stat named;
  return fstat(handle, opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened->st_dev == named.st_dev && opened->st_ino == named.st_ino;
}

// Opens `path` with `flags` and locks it without waiting. A holder may remove or replace the
// file before it lets go: whoever locked the old file then tries again on what `path` names now.
Status LockNamedFile(const std::string& path, int flags, int* locked_handle, FileInfo* info) {
  // Bounded at 100 tries: a path whose file is replaced every time ends in kBusy rather than
  // looping.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int handle = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (handle < 0) {
      // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link.
      return errno == ELOOP ? Status::Error(path, kLinkReason) : Status::FromErrno(path, errno);
    }
    if (Status status = LockOrClose(handle, path); !status.ok()) return status;
    struct stat locked;
    // A lock on a file already unlinked or renamed away would exclude nobody who opens the path
    // afresh.
    if (StillNamed(handle, path, &locked)) {
      if (info != nullptr) *info = FileInfoFromStat(locked);
      *locked_handle = handle;
      return Status();
    }
    close(handle);
  }
  return Status::Error(path, "is replaced again and again by another program", ErrorKind::kBusy);
}

}  // namespace

Status FileLock::TryAcquire(const std::string& path, FileLock* lock) {
  // No recheck of the name here: the lock is on whatever file this open reached.
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return Status::FromErrno(path, errno);
  if (Status status = LockOrClose(handle, path); !status.ok()) return status;
  *lock = FileLock(handle, path);
  return Status();
}

Status FileLock::TryAcquireCreating(const std::string& path, FileLock* lock) {
  int handle = -1;
  Status status = LockNamedFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, &handle, nullptr);
  if (status.ok()) *lock = FileLock(handle, path);
  return status;
}

Status FileLock::TryAcquireCurrent(const std::string& path, FileLock* lock, FileInfo* info) {
  int handle = -1;
  Status status = LockNamedFile(path, O_RDONLY | O_NOFOLLOW, &handle, info);
  if (status.ok()) *lock = FileLock(handle, path);
  // Both a missing file and a link are reported as kNotFound, keeping the reason.
  if (status.kind() == ErrorKind::kNotFound || status.reason() == kLinkReason) {
    return Status::Error(path, status.reason(), ErrorKind::kNotFound);
  }
  return status;
}

Status FileLock::CheckOwnedByUser() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_.get()), &st) != 0) return Status::FromErrno(path_, errno);
  if (std::string why = WhyOthersCanChange(st); !why.empty()) {
    return Status::Error(path_, "it " + why, ErrorKind::kPermission);
  }
  return Status();
}

Status FileLock::Read(std::string* contents) const {
  contents->clear();
  char buffer[4096];
  // Reads until pread returns 0, so the result is the whole file even when it is longer than the
  // buffer.
  for (off_t offset = 0;;) {
    ssize_t count = pread(handle_.get(), buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Status::FromErrno(path_, errno);
    if (count == 0) return Status();
    contents->append(buffer, static_cast<std::size_t>(count));
    offset += count;
  }
}

Status FileLock::Write(std::string_view contents) {
  const int fd = static_cast<int>(handle_.get());
  // Truncated first so that shorter contents leave no old bytes behind.
  if (ftruncate(fd, 0) != 0) return Status::FromErrno(path_, errno);
  if (Status status = WriteAllAt(fd, 0, contents.data(), contents.size(), path_); !status.ok()) {
    return status;
  }
  if (fsync(fd) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status FileLock::RemoveFile() {
  // A file already gone from the path counts as removed.
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) return Status::FromErrno(path_, errno);
  return Status();
}

}  // namespace orvane::platform
