#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

}  // namespace orvane::platform
