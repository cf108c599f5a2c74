/*
 * POSIX side of UpdatableFile: Open keeps one read-write descriptor and the path, and every other
 * member works on that descriptor (fstat, positional reads and writes, ftruncate, fsync),
 * reporting errno as a Status that names the path, so Open must succeed first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_info_posix.h"
#include "platform/positional_io_posix.h"
#include "platform/updatable_file.h"

namespace orvane::platform {
namespace {}  // namespace

Status UpdatableFile::Open(const std::string& path, UpdatableOpen how, UpdatableFile* file) {
  // O_NOFOLLOW fails the open when the path's last part is a symbolic link; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  // With O_EXCL an existing file fails with EEXIST instead of being opened.
  if (how == UpdatableOpen::kNew) flags |= O_CREAT | O_EXCL;
  // 0600 counts only when the file is created, and the umask may remove bits.
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return Status::FromErrno(path, errno);
  file->handle_ = OwnedHandle(fd);
  file->path_ = path;
  return Status();
}

Status UpdatableFile::Size(std::uint64_t* size) const {
  struct stat info;
  if (fstat(static_cast<int>(handle_.get()), &info) != 0) return Status::FromErrno(path_, errno);
  *size = static_cast<std::uint64_t>(info.st_size);
  return Status();
}

Status UpdatableFile::LinkCount(std::uint64_t* count) const {
  struct stat info;
  if (fstat(static_cast<int>(handle_.get()), &info) != 0) return Status::FromErrno(path_, errno);
  *count = static_cast<std::uint64_t>(info.st_nlink);
  return Status();
}

Status UpdatableFile::Identity(std::uint64_t* device, std::uint64_t* inode) const {
  struct stat info;
  if (fstat(static_cast<int>(handle_.get()), &info) != 0) return Status::FromErrno(path_, errno);
  *device = static_cast<std::uint64_t>(info.st_dev);
  *inode = static_cast<std::uint64_t>(info.st_ino);
  return Status();
}

Status UpdatableFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  return ReadExactlyAt(static_cast<int>(handle_.get()), offset, data, size, path_);
}

Status UpdatableFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  return WriteAllAt(static_cast<int>(handle_.get()), offset, data, size, path_);
}

Status UpdatableFile::Truncate(std::uint64_t length) {
  if (ftruncate(static_cast<int>(handle_.get()), static_cast<off_t>(length)) != 0) {
    return Status::FromErrno(path_, errno);
  }
  return Status();
}

Status UpdatableFile::Flush() {
  if (fsync(static_cast<int>(handle_.get())) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status FlushFolderOf(const std::string& path) {
  // The names of files live in their folder, so the folder itself is synced.
  std::string folder = FolderOf(path);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(folder, errno);
  Status status;
  if (fsync(fd) != 0) status = Status::FromErrno(folder, errno);
  // Closed whether or not fsync worked; its error is what is returned.
  close(fd);
  return status;
}

Status RemoveFileIfPresent(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Status::FromErrno(path, errno);
  return Status();
}

}  // namespace orvane::platform
