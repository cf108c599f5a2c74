#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/readable_file.h"

namespace orvane::platform {

Status ReadableFile::Open(const std::string& path, ReadableFile* file) {
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return Status::FromErrno(path, errno);
  struct stat st;
  if (fstat(handle, &st) != 0) {
    int error = errno;
    close(handle);
    return Status::FromErrno(path, error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(handle);
    return Status::Error(path, "is not a regular file");
  }
  *file = ReadableFile(handle, static_cast<std::uint64_t>(st.st_size), path);
  return Status();
}

Status ReadableFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  char* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = pread(handle_.get(), bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::FromErrno(path_, errno);
    if (got == 0) return Status::Error(path_, "unexpected end of file");
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return Status();
}

}  // namespace orvane::platform
