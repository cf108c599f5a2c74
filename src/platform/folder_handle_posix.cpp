/*
 * Implements FolderHandle and WritableFile with the POSIX *at calls, each resolving a name
 * relative to the folder descriptor held in handle_ instead of through a path from the working
 * directory. O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, O_EXCL and readlinkat keep every call on the entry
 * itself, so a link is reported or refused rather than followed. Errors are built from errno and
 * PathOf, which puts the folder's path relative to the root before the name. WritableFile writes
 * through the descriptor MakeFile returns, and sets mode and time on that descriptor, not by name.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_info_posix.h"
#include "platform/folder_handle.h"
#include "platform/folder_removal_posix.h"

namespace orvane::platform {
namespace {

// O_NOFOLLOW makes openat fail with ELOOP when the last component is a link, and O_DIRECTORY makes
// it fail with ENOTDIR on anything but a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string NameString(std::string_view name) { return std::string(name); }

// The nanosecond part is zero, so times keep whole seconds only; callers pass the result as both
// access and modification time.
timespec Seconds(std::int64_t seconds) { return timespec{static_cast<time_t>(seconds), 0}; }

constexpr std::size_t kReadBufferSize = 64 * 1024;
// readlinkat writes at most this many bytes and adds no terminator, so a result of exactly 4096
// may be cut short and is refused.
constexpr std::size_t kMaxLinkTarget = 4096;

}  // namespace

// Example: with path_ "" the name "f" gives "f"; with path_ "a/b" it gives "a/b/f". Only messages
// use it.
std::string FolderHandle::PathOf(std::string_view name) const {
  return path_.empty() ? NameString(name) : path_ + "/" + NameString(name);
}

// No O_NOFOLLOW here, so links inside `path` are followed; path_ "" makes later messages relative
// to this root.
Status FolderHandle::Open(const std::string& path, FolderHandle* folder) {
  int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return Status::FromErrno(path, errno);
  *folder = FolderHandle(handle, "");
  return Status();
}

// Example: "a/b" from a folder with path_ "x" opens "a" relative to handle_, then "b" relative to
// "a", closing "a"; reached goes "x/a", then "x/a/b".
Status FolderHandle::OpenSubfolder(std::string_view relative_path, FolderHandle* subfolder) const {
  int current = handle_.get();
  std::string reached = path_;
  while (!relative_path.empty()) {
    std::size_t slash = relative_path.find('/');
    std::string name = NameString(relative_path.substr(0, slash));
    relative_path = slash == std::string_view::npos ? "" : relative_path.substr(slash + 1);
    reached = reached.empty() ? name : reached + "/" + name;
    int next = openat(current, name.c_str(), kFolderFlags);
    // Saved before close, which may change errno.
    int error = errno;
    // The previous intermediate descriptor is closed on success and failure alike, while handle_
    // itself never is.
    if (current != handle_.get()) close(current);
    if (next < 0) {
      // O_NOFOLLOW reports a link as ELOOP, whose text ("Too many levels of symbolic links")
      // would mislead.
      if (error == ELOOP) return Status::Error(reached, "is a symbolic link, not a folder");
      return Status::FromErrno(reached, error);
    }
    current = next;
  }
  // An empty relative_path opened nothing; dup gives the new handle its own descriptor, which
  // shares the open file description and so any flock taken through either.
  if (current == handle_.get()) {
    current = dup(handle_.get());
    if (current < 0) return Status::FromErrno(path_, errno);
  }
  *subfolder = FolderHandle(current, reached);
  return Status();
}

// FileInfo is reset first, so a missing name leaves kind kNone and returns OK, while other
// failures are returned.
Status FolderHandle::Inspect(std::string_view name, FileInfo* info) const {
  struct stat st;
  *info = FileInfo();
  if (fstatat(handle_.get(), NameString(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Status();
    return Status::FromErrno(PathOf(name), errno);
  }
  *info = FileInfoFromStat(st);
  return Status();
}

Status FolderHandle::CreateSubfolder(std::string_view name, std::uint32_t mode) const {
  // mkdirat fails with EEXIST when anything has the name, a dangling link included; `mode` is
  // reduced by the umask.
  if (mkdirat(handle_.get(), NameString(name).c_str(), static_cast<mode_t>(mode)) != 0) {
    return Status::FromErrno(PathOf(name), errno);
  }
  return Status();
}

Status FolderHandle::MakeFile(std::string_view name, std::uint32_t mode, WritableFile* file) const {
  // O_CREAT with O_EXCL fails with EEXIST even when the name is a dangling link, so nothing is
  // created through it; a new file opened O_WRONLY stays writable through this descriptor even
  // with mode 0444.
  int handle =
      openat(handle_.get(), NameString(name).c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (handle < 0) return Status::FromErrno(PathOf(name), errno);
  *file = WritableFile(handle, PathOf(name));
  return Status();
}

Status FolderHandle::CreateSymlink(std::string_view name, const std::string& target) const {
  // The target is stored as given, neither checked nor resolved, so the link may dangle.
  if (symlinkat(target.c_str(), handle_.get(), NameString(name).c_str()) != 0) {
    return Status::FromErrno(PathOf(name), errno);
  }
  return Status();
}

Status FolderHandle::Rename(std::string_view from, const FolderHandle& to_folder,
                            std::string_view to) const {
  // renameat works on entries, so a link at `to` is itself replaced; the error names the
  // destination.
  if (renameat(handle_.get(), NameString(from).c_str(), to_folder.handle_.get(),
               NameString(to).c_str()) != 0) {
    return Status::FromErrno(to_folder.PathOf(to), errno);
  }
  return Status();
}

Status FolderHandle::SharesMountWith(const FolderHandle& other, bool* same) const {
  std::uint64_t mine = 0, theirs = 0;
  // Compares the ids MountOf gives for each descriptor; the first failure is returned and *same is
  // then left unset.
  if (Status status = MountOf(handle_.get(), path_, &mine); !status.ok()) return status;
  if (Status status = MountOf(other.handle_.get(), other.path_, &theirs); !status.ok())
    return status;
  *same = mine == theirs;
  return Status();
}

Status FolderHandle::ReadContent(
    std::string_view name,
    const std::function<Status(const char* data, std::size_t size)>& sink) const {
  std::string shown = PathOf(name);
  char target[kMaxLinkTarget];
  // readlinkat is tried first: EINVAL means the entry exists but is no link, and only then is it
  // opened as a file.
  ssize_t length = readlinkat(handle_.get(), NameString(name).c_str(), target, sizeof target);
  if (length >= 0) {
    if (static_cast<std::size_t>(length) == sizeof target) {
      return Status::Error(shown, "its link target is too long");
    }
    // A link's target goes to sink whole in one call, without a terminator.
    return sink(target, static_cast<std::size_t>(length));
  }
  if (errno != EINVAL) return Status::FromErrno(shown, errno);  // EINVAL: not a link
  // O_NOFOLLOW makes the open fail if a link was put in place after readlinkat.
  int handle = openat(handle_.get(), NameString(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return Status::FromErrno(shown, errno);
  std::vector<char> buffer(kReadBufferSize);
  Status status;
  // EINTR is retried, a read of 0 ends at the end of file, and a failing sink stops the loop; the
  // descriptor is closed on each of these paths.
  while (status.ok()) {
    ssize_t got = read(handle, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) status = Status::FromErrno(shown, errno);
    if (got <= 0) break;
    status = sink(buffer.data(), static_cast<std::size_t>(got));
  }
  close(handle);
  return status;
}

Status FolderHandle::FlushFileSystem() const {
  // The root's path_ is "", shown as "." in the message.
  if (syncfs(handle_.get()) != 0) return Status::FromErrno(path_.empty() ? "." : path_, errno);
  return Status();
}

Status FolderHandle::FlushNames() const {
  if (fsync(handle_.get()) != 0) return Status::FromErrno(path_.empty() ? "." : path_, errno);
  return Status();
}

Status FolderHandle::TryLock(bool* busy) const {
  *busy = false;
  // flock locks belong to the open file description, so the lock lasts until this descriptor and
  // any dup of it are closed. Any failure returns non-OK; only EWOULDBLOCK sets *busy.
  if (flock(handle_.get(), LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    *busy = error == EWOULDBLOCK;
    return Status::FromErrno(path_, error);
  }
  return Status();
}

Status FolderHandle::RemoveFile(std::string_view name) const {
  // Flags 0 remove a file or a link itself; a folder is refused.
  if (unlinkat(handle_.get(), NameString(name).c_str(), 0) != 0) {
    return Status::FromErrno(PathOf(name), errno);
  }
  return Status();
}

Status FolderHandle::RemoveEmptySubfolder(std::string_view name) const {
  // AT_REMOVEDIR removes only an empty folder.
  if (unlinkat(handle_.get(), NameString(name).c_str(), AT_REMOVEDIR) != 0) {
    return Status::FromErrno(PathOf(name), errno);
  }
  return Status();
}

Status FolderHandle::SetLinkTime(std::string_view name, std::int64_t mtime_seconds) const {
  timespec times[2] = {Seconds(mtime_seconds), Seconds(mtime_seconds)};
  // AT_SYMLINK_NOFOLLOW changes the link's own times.
  if (utimensat(handle_.get(), NameString(name).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::FromErrno(PathOf(name), errno);
  }
  return Status();
}

Status FolderHandle::SetModeAndTime(std::uint32_t mode, std::int64_t mtime_seconds) const {
  // The mode is set first; when it fails the time is left as it was.
  if (Status status = SetMode(mode); !status.ok()) return status;
  timespec times[2] = {Seconds(mtime_seconds), Seconds(mtime_seconds)};
  if (futimens(handle_.get(), times) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status FolderHandle::SetMode(std::uint32_t mode) const {
  if (fchmod(handle_.get(), static_cast<mode_t>(mode)) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status WritableFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked: with 100 bytes and 60 written, the next pass writes
    // the remaining 40.
    ssize_t written = write(handle_.get(), bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(path_, errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return Status();
}

Status WritableFile::SetMode(std::uint32_t mode) {
  if (fchmod(handle_.get(), static_cast<mode_t>(mode)) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status WritableFile::SetTime(std::int64_t mtime_seconds) {
  timespec times[2] = {Seconds(mtime_seconds), Seconds(mtime_seconds)};
  if (futimens(handle_.get(), times) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

Status WritableFile::Close() {
  // Released before close, so the OwnedHandle does not close it again even when close fails.
  int handle = static_cast<int>(handle_.Release());
  if (handle >= 0 && close(handle) != 0) return Status::FromErrno(path_, errno);
  return Status();
}

// Data is made durable instead by FolderHandle::FlushFileSystem.
Status WritableFile::CloseDurably() { return Close(); }

std::uint32_t FileCreationMask() {
  // umask can only be read by setting it: a mask of 022 is returned by umask(0), put back by
  // umask(022), and returned.
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>(mask);
}

}  // namespace orvane::platform
