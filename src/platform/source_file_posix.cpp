/*
 * Opens regular files for reading with POSIX calls, refusing symbolic links and every other kind
 * of entry. It then reads them in loops that fill the whole buffer, and restats the open
 * descriptor so callers can compare its state before and after reading. Symbolic link targets come
 * from readlink into a buffer that grows until the target fits. Open must succeed before Read or
 * GetInfo, which use the descriptor it stored.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_info_posix.h"
#include "platform/source_file.h"

namespace orvane::platform {

Status SourceFile::Open(const std::string& path, SourceFile* file, FileInfo* info) {
  // O_NONBLOCK keeps a FIFO that took the file's place from blocking the open.
  int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // O_NOFOLLOW makes open fail with ELOOP when the last component is a link, so that error is
  // worded as a link refusal rather than a loop.
  if (handle < 0) {
    if (errno == ELOOP) return Status::Error(path, "is a symbolic link, not a file");
    return Status::FromErrno(path, errno);
  }
  struct stat st;
  if (fstat(handle, &st) != 0) {
    // errno is saved first because close may overwrite it.
    int err = errno;
    close(handle);
    return Status::FromErrno(path, err);
  }
  // The type is checked on the open descriptor, not on the path, so an entry swapped in after the
  // open cannot slip through.
  if (!S_ISREG(st.st_mode)) {
    close(handle);
    return Status::Error(path, "is not a regular file");
  }
  // O_NONBLOCK is left on: it changes nothing for a regular file.
  if (info != nullptr) *info = FileInfoFromStat(st);
  *file = SourceFile(handle, path);
  return Status();
}

Status SourceFile::Read(void* buffer, std::size_t size, std::size_t* count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  // A short read is not the end: looping until `size` bytes arrive or read returns zero means
  // `*count` falls below `size` only at the end of the file.
  while (done < size) {
    ssize_t got = read(handle_.get(), bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::FromErrno(path_, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  *count = done;
  return Status();
}

Status SourceFile::GetInfo(FileInfo* info) const {
  struct stat st;
  if (fstat(handle_.get(), &st) != 0) return Status::FromErrno(path_, errno);
  *info = FileInfoFromStat(st);
  return Status();
}

Status ReadSymbolicLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(256);
  while (true) {
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return Status::FromErrno(path, errno);
    // A length equal to the buffer size may be cut short, so the buffer doubles (256, 512,
    // 1024...) until the target fits with room to spare.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orvane::platform
