/*
 * Opens a file for positional reads on POSIX. Open accepts only a regular file and records its
 * size from fstat. ReadAt hands the descriptor to ReadExactlyAt, with the path for its messages.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/positional_io_posix.h"
#include "platform/readable_file.h"

namespace orvane::platform {

Status ReadableFile::Open(const std::string& path, ReadableFile* file) {
  // Without waiting: a FIFO in the file's place is refused below rather than waited on.
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return Status::FromErrno(path, errno);
  struct stat st;
  // No ReadableFile owns the descriptor yet, so each failure closes it by hand; errno is saved
  // first because close may change it.
  if (fstat(handle, &st) != 0) {
    int error = errno;
    close(handle);
    return Status::FromErrno(path, error);
  }
  // A directory, device or FIFO is refused here, so its size is never taken for a file's.
  if (!S_ISREG(st.st_mode)) {
    close(handle);
    return Status::Error(path, "is not a regular file");
  }
  *file = ReadableFile(handle, static_cast<std::uint64_t>(st.st_size), path);
  return Status();
}

Status ReadableFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  return ReadExactlyAt(static_cast<int>(handle_.get()), offset, buffer, size, path_);
}

}  // namespace orvane::platform
