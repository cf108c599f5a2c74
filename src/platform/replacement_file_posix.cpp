/*
 * Carries out ReplacementFile on POSIX. Create tries an O_TMPFILE file with no name in the
 * target's folder, and otherwise makes a sibling name exclusively. WriteAt, ReadAt and SetMode act
 * on the open descriptor. Commit syncs the data, links a nameless file under a sibling name or,
 * with create_only, under the target itself, moves a named file over the target, then discards
 * what remains and flushes the folder. name_ ties these together: while it is set, Discard unlinks
 * that name.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/file_info_posix.h"
#include "platform/positional_io_posix.h"
#include "platform/replacement_file.h"
#include "platform/sibling_name.h"
#include "platform/updatable_file.h"

namespace orvane::platform {
namespace {

// Sets the caller's flag and builds the one message every create_only clash gives, whichever step
// found the name taken.
Status NameTaken(const std::string& target, bool* name_taken) {
  if (name_taken != nullptr) *name_taken = true;
  return Status::Error(target, "another program created this file meanwhile");
}

// Gives the nameless file open as `handle` the name `name`. Linking through /proc needs no
// privilege; AT_EMPTY_PATH serves where /proc is missing and the process may use it.
bool LinkNameless(int handle, const std::string& name, int* error) {
  // The /proc path names the open descriptor; AT_SYMLINK_FOLLOW makes linkat link the file behind
  // it rather than the link itself.
  std::string self = "/proc/self/fd/" + std::to_string(handle);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  *error = errno;
  // A taken name would meet the second way too, so that way is not tried.
  if (*error == EEXIST) return false;
  // Tried when /proc failed for any other reason. The first error is kept unless this one is
  // EEXIST, which callers treat as a taken name.
  if (linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) *error = EEXIST;
  return false;
}

}  // namespace

// A nameless file disappears with its last descriptor; a named one needs the unlink. Clearing
// name_ makes a second call leave the folder alone.
void ReplacementFile::Discard() {
  handle_.Close();
  if (!name_.empty()) unlink(name_.c_str());
  name_.clear();
}

Status ReplacementFile::Create(const std::string& target, ReplacementFile* file,
                               const ReplacementOptions& options) {
  ReplacementFile created;
  created.target_ = target;
  created.create_only_ = options.create_only;
  std::string folder = FolderOf(target);
  if (!options.named_from_start) {
    // O_TMPFILE takes the folder rather than a file name: the file lives on that file system, but
    // no entry names it.
    created.handle_ = OwnedHandle(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    // Not every file system makes nameless files; a named one is removed if we fail.
    if (!created.handle_.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // EOPNOTSUPP, EISDIR and EINVAL fall through to the named way below; any other error, such
      // as a missing folder, ends Create.
      return Status::FromErrno(folder, errno);
    }
  }
  if (!created.handle_.valid()) {
    // Each round draws a new sibling name. O_EXCL makes an existing name fail with EEXIST, which
    // only starts another try, so no existing file is opened or truncated.
    do {
      created.name_ = SiblingName(target);
      created.handle_ =
          OwnedHandle(open(created.name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666));
    } while (!created.handle_.valid() && errno == EEXIST);
    if (!created.handle_.valid()) {
      int err = errno;
      // Cleared so the discarded object cannot unlink a name it failed to create, which may be
      // another program's file.
      created.name_.clear();
      return Status::FromErrno(folder, err);
    }
  }
  *file = std::move(created);
  return Status();
}

Status ReplacementFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  // The target names the file in messages, since the file itself may have no name.
  return WriteAllAt(static_cast<int>(handle_.get()), offset, data, size, target_);
}

Status ReplacementFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  return ReadExactlyAt(static_cast<int>(handle_.get()), offset, data, size, target_);
}

Status ReplacementFile::SetMode(std::uint32_t mode) {
  // Only the permission, set-id and sticky bits are kept; higher bits of `mode` are dropped.
  if (fchmod(handle_.get(), static_cast<mode_t>(mode & 07777)) != 0) {
    return Status::FromErrno(target_, errno);
  }
  return Status();
}

Status ReplacementFile::Commit(bool* name_taken) {
  // Reset first, so the flag reads true only when this commit found the name taken.
  if (name_taken != nullptr) *name_taken = false;
  Status status;
  // The data reaches the disk before any name changes, so after a crash the target never has the
  // new name without the new content.
  if (fsync(handle_.get()) != 0) status = Status::FromErrno(target_, errno);
  if (status.ok() && create_only_ && name_.empty()) {
    // The nameless file gets the target's name itself; linking never replaces a file.
    int error = 0;
    // A nameless create_only file is linked straight in under the target's name, with no temporary
    // name.
    if (!LinkNameless(handle_.get(), target_, &error)) {
      status = error == EEXIST ? NameTaken(target_, name_taken) : Status::FromErrno(target_, error);
    }
  } else if (status.ok() && create_only_) {
    // RENAME_NOREPLACE fails with EEXIST rather than overwrite. name_ is cleared on success
    // because that name no longer exists.
    if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
      name_.clear();
    } else if (errno == EEXIST) {
      status = NameTaken(target_, name_taken);
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      // EINVAL, ENOSYS and EOPNOTSUPP skip this and take the link way below, which also refuses a
      // name already in use.
      status = Status::FromErrno(target_, errno);
    } else if (link(name_.c_str(), target_.c_str()) != 0) {
      // A file system that cannot rename without replacing: a second name, then the first
      // one dropped (by Discard, below).
      status = errno == EEXIST ? NameTaken(target_, name_taken) : Status::FromErrno(target_, errno);
    }
  } else if (status.ok()) {
    // A nameless file first gets a free sibling name, with a new draw after each EEXIST; a file
    // named at Create skips the loop.
    while (status.ok() && name_.empty()) {
      std::string name = SiblingName(target_);
      int error = 0;
      if (LinkNameless(handle_.get(), name, &error)) {
        name_ = name;
      } else if (error != EEXIST) {
        status = Status::FromErrno(FolderOf(target_), error);
      }
    }
    if (status.ok()) {
      // rename replaces the target in one step, so readers see either the old file or the new one.
      if (std::rename(name_.c_str(), target_.c_str()) == 0) {
        name_.clear();  // the name now belongs to the target
      } else {
        status = Status::FromErrno(target_, errno);
      }
    }
  }
  // Closes the descriptor and unlinks any name still held: the temporary name on failure, or the
  // first name after the link way, whose content lives on under the target.
  Discard();
  // Flushed only after success, so the new entry survives a crash; a failure here leaves the
  // rename done.
  if (status.ok()) status = FlushFolderOf(target_);
  return status;
}

Status ReplacementFile::RemoveLeftovers(const std::string& target, int* removed) {
  *removed = 0;
  std::string folder = FolderOf(target);
  // The target's last path component, which names are matched against: "dir/a.zip" gives "a.zip".
  std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(folder, errno);
  // closedir closes `fd` along with the listing, so a second descriptor serves fstatat and
  // unlinkat and is closed at the end.
  int keep = dup(fd);  // fdopendir takes over `fd`; `keep` serves the *at calls
  // When dup failed, fdopendir is skipped and dup's errno is reported.
  DIR* listing = keep < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    int err = errno;
    if (keep >= 0) close(keep);
    close(fd);
    return Status::FromErrno(folder, err);
  }
  Status status;
  // Zeroed before each readdir, so a null return with errno set can be told apart from the end of
  // the listing.
  errno = 0;
  while (dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW inspects the entry itself, so a link or folder with a matching name
    // fails S_ISREG and is kept.
    if (!IsSiblingName(name, base) || fstatat(keep, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    if (unlinkat(keep, name.c_str(), 0) == 0) {
      ++*removed;
    } else if (errno != ENOENT && status.ok()) {
      status = Status::FromErrno(folder + "/" + name, errno);
    }
    errno = 0;
  }
  if (errno != 0 && status.ok()) status = Status::FromErrno(folder, errno);
  closedir(listing);
  close(keep);
  return status;
}

}  // namespace orvane::platform
