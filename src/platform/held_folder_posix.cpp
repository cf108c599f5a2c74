/*
 * Holds an application folder on POSIX systems through two descriptors: the parent, opened by
 * path, and the folder, opened by name below it without following links. Every later step names
 * the folder relative to these descriptors, not through the path. Remove first runs
 * CheckStillAtPath, then empties the folder through a second descriptor, and unlinks it from the
 * held parent only while that parent's entry is still the same folder. ProcessesUsingFolder scans
 * /proc for other processes with links leading inside.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "platform/file_info_posix.h"
#include "platform/folder_removal_posix.h"
#include "platform/held_folder.h"

namespace orvane::platform {
namespace {

// Refuses a link at the last component (O_NOFOLLOW) and anything that is not a folder
// (O_DIRECTORY).
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder above `path` and the last component, for an absolute path without a trailing
// separator; false when `path` has no such parts.
bool SplitPath(const std::string& path, std::string* parent, std::string* name) {
  // Examples: "/tmp/App" gives "/tmp" and "App"; "/App" gives "/" and "App"; "/tmp/App/" and "App"
  // (no separator) give false.
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return false;
  *parent = cut == 0 ? "/" : path.substr(0, cut);
  *name = path.substr(cut + 1);
  // A last component of "." or ".." would not name a folder below the parent, so such paths are
  // refused.
  return *name != "." && *name != "..";
}

Status OpenParent(const std::string& path, std::string* name, OwnedHandle* parent) {
  std::string parent_path;
  if (!SplitPath(path, &parent_path, name)) {
    return Status::Error(path, "is not the path of a folder below another one");
  }
  // The parent is opened by path, following links; afterwards the name is looked up only in this
  // descriptor, so renaming a folder above it no longer changes which parent is used.
  int fd = open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(parent_path, errno);
  *parent = OwnedHandle(fd);
  return Status();
}

}  // namespace

Status HeldFolder::Create(const std::string& path, HeldFolder* folder) {
  HeldFolder made;
  made.path_ = path;
  if (Status status = OpenParent(path, &made.name_, &made.parent_); !status.ok()) return status;
  const int parent = static_cast<int>(made.parent_.get());
  // Fails when anything, even a dangling link, already has the name, so an existing folder is
  // never taken over; the process's umask narrows 0777.
  if (mkdirat(parent, made.name_.c_str(), 0777) != 0) return Status::FromErrno(path, errno);
  int fd = openat(parent, made.name_.c_str(), kFolderFlags);
  if (fd < 0) return Status::FromErrno(path, errno);
  made.folder_ = OwnedHandle(fd);
  *folder = std::move(made);
  return Status();
}

Status HeldFolder::Open(const std::string& path, HeldFolder* folder) {
  HeldFolder opened;
  opened.path_ = path;
  if (Status status = OpenParent(path, &opened.name_, &opened.parent_); !status.ok()) {
    return status;
  }
  const int parent = static_cast<int>(opened.parent_.get());
  int fd = openat(parent, opened.name_.c_str(), kFolderFlags);
  if (fd < 0) {
    // A link opened as a folder without following it fails with ENOTDIR or ELOOP.
    const int error = errno;
    struct stat st;
    if (fstatat(parent, opened.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Status::Error(path, "is a symbolic link, not a folder");
    }
    return Status::FromErrno(path, error);
  }
  opened.folder_ = OwnedHandle(fd);
  *folder = std::move(opened);
  return Status();
}

Status HeldFolder::CheckStillAtPath() const {
  struct stat held, named;
  if (fstat(static_cast<int>(folder_.get()), &held) != 0) return Status::FromErrno(path_, errno);
  // lstat, not stat: a link put at the path fails the comparison even when it points to the held
  // folder.
  if (lstat(path_.c_str(), &named) == 0 && SameFile(held, named)) return Status();
  const std::string now = PathOfOpenFile(static_cast<int>(folder_.get()));
  // A path ending in " (deleted)" is taken to mean the folder has no name left, which is reported
  // as kNotFound rather than kExists.
  if (now.ends_with(" (deleted)")) {
    return Status::Error(path_, "was removed by another program meanwhile", ErrorKind::kNotFound);
  }
  std::string reason =
      "no longer names the folder that was made there: it, or a folder above it, "
      "was renamed or replaced meanwhile";
  if (!now.empty() && now != path_) reason += " (the folder is now at " + now + ")";
  return Status::Error(path_, reason, ErrorKind::kExists);
}

Status HeldFolder::CheckOwnedByUser() const {
  struct stat folder, parent;
  if (fstat(static_cast<int>(folder_.get()), &folder) != 0) return Status::FromErrno(path_, errno);
  if (fstat(static_cast<int>(parent_.get()), &parent) != 0) return Status::FromErrno(path_, errno);
  if (std::string why = WhyOthersCanChange(folder); !why.empty()) {
    return Status::Error(path_, "the folder " + why, ErrorKind::kPermission);
  }
  if (std::string why = WhyOthersCanChange(parent, true); !why.empty()) {
    return Status::Error(path_, "the folder above it " + why, ErrorKind::kPermission);
  }
  return Status();
}

Status HeldFolder::Remove(const std::function<void(const WorkCounts&)>& progress) {
  if (Status status = CheckStillAtPath(); !status.ok()) return status;
  const int fd = static_cast<int>(folder_.get());
  // A second descriptor for the same folder, because RemoveFolderContents takes over the one it is
  // given, while folder_ must stay open for the checks that follow.
  int contents = openat(fd, ".", kFolderFlags);
  if (contents < 0) return Status::FromErrno(path_, errno);
  if (Status status = RemoveFolderContents(contents, path_, progress); !status.ok()) {
    return status;
  }
  // The empty folder goes from the parent it was made in, and only while that parent still
  // holds it under its name: an empty folder can't take anything else with it, but a folder
  // that somebody put in its place is not ours to remove.
  const int parent = static_cast<int>(parent_.get());
  struct stat held, named;
  if (fstat(fd, &held) != 0) return Status::FromErrno(path_, errno);
  // The held parent's entry decides, not the path; AT_SYMLINK_NOFOLLOW keeps a link under that
  // name from matching through its target.
  if (fstatat(parent, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named)) {
    Status moved = CheckStillAtPath();
    // When the path still leads to the folder but the held parent no longer holds it under its
    // name, the path check gives no reason, so a generic kExists error is returned.
    return moved.ok() ? Status::Error(path_, "was renamed or replaced while it was being removed",
                                      ErrorKind::kExists)
                      : moved;
  }
  if (unlinkat(parent, name_.c_str(), AT_REMOVEDIR) != 0) return Status::FromErrno(path_, errno);
  folder_.Close();
  parent_.Close();
  return Status();
}

std::vector<std::string> ProcessesUsingFolder(const HeldFolder& folder) {
  std::vector<std::string> users;
  const std::string inside = PathOfOpenFile(static_cast<int>(folder.native_handle()));
  if (inside.empty()) return users;
  auto within = [&inside](const std::string& path) {
    // For inside "/a/App", "/a/App/x" counts and "/a/Apps" does not; path is longer than inside
    // here, so the index is in range.
    return path == inside || (path.starts_with(inside) && path[inside.size()] == '/');
  };
  auto target = [](const std::string& link) {
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no terminating zero, so the returned length bounds the string; a failed read
    // gives an empty string, which within never accepts.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  };
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return users;
  const std::string self = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string base = "/proc/" + pid;
    bool uses = within(target(base + "/cwd")) || within(target(base + "/root")) ||
                within(target(base + "/exe"));
    // The descriptor list is read only when cwd, root and exe found nothing; a process whose list
    // can't be opened is passed over.
    if (DIR* fds = uses ? nullptr : opendir((base + "/fd").c_str())) {
      while (dirent* fd = readdir(fds)) {
        if (fd->d_name[0] != '.' && within(target(base + "/fd/" + fd->d_name))) uses = true;
      }
      closedir(fds);
    }
    if (!uses) continue;
    std::string name;
    std::getline(std::ifstream(base + "/comm"), name);
    users.push_back(name + " (process " + pid + ")");
  }
  closedir(proc);
  return users;
}

}  // namespace orvane::platform
