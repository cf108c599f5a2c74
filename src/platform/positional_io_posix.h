// For the POSIX sources of the system layer only: reading and writing a whole span at an
// offset, through interruptions and short transfers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace orvane::platform {

// Reads exactly `size` bytes at `offset` of the file open as `fd`; an end of file first is an
// error naming `path`.
inline Status ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                            const std::string& path) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::FromErrno(path, errno);
    if (got == 0) return Status::Error(path, "unexpected end of file");
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return Status();
}

// Writes all `size` bytes at `offset` of the file open as `fd`.
inline Status WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
                         const std::string& path) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(path, errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return Status();
}

}  // namespace orvane::platform
