/*
 * Replaces a file on POSIX in three steps: fsync its data, rename it over the target, then fsync
 * the target's folder so the rename itself is on disk.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.h"

namespace orvane::platform {
namespace {

Status SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(path, errno);
  Status status;
  if (fsync(fd) != 0) status = Status::FromErrno(path, errno);
  close(fd);
  return status;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // A bare name lies in the current directory and "/a" lies in the root; "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Status ReplaceFileDurably(const std::string& temporary, const std::string& target) {
  if (Status status = SyncPath(temporary, O_RDONLY); !status.ok()) return status;
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return Status::FromErrno(target, errno);
  return SyncPath(FolderOf(target), O_RDONLY | O_DIRECTORY);
}

}  // namespace orvane::platform
