#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_info_posix.h"
#include "platform/filesystem.h"
#include "platform/folder_removal_posix.h"
#include "platform/owned_handle.h"

namespace orvane::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Names in a folder open as `fd` (which the handle takes over), sorted, without "." and "..".
Status ListFolder(int fd, const std::string& shown_path, std::vector<std::string>* names) {
  DirHandle dir(fdopendir(fd));
  if (!dir) {
    int err = errno;
    close(fd);
    return Status::FromErrno(shown_path, err);
  }
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return Status::FromErrno(shown_path, errno);
  std::sort(names->begin(), names->end());
  return Status();
}

// The files (every entry but folders) below the folder open as `fd`, which the call takes over;
// a folder that cannot be read counts as empty, the removal then says why.
std::uint64_t CountFiles(int fd) {
  DirHandle dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return 0;
  }
  std::uint64_t count = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat st;
    if (type == DT_UNKNOWN &&
        fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) {
      ++count;
      continue;
    }
    int child =
        openat(dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) count += CountFiles(child);
  }
  return count;
}

// Removes the files and folders of one tree and reports each file removed. It stays on the
// tree's own mount: a mount point inside (a mounted disk, a bind mount of another folder) ends
// the removal before anything of the other file system is touched.
class TreeRemoval {
 public:
  explicit TreeRemoval(const std::function<void(const WorkCounts&)>& progress)
      : progress_(progress) {}

  // Counts the files below the folder open as `fd`, when progress is reported.
  void CountFirst(int fd) {
    if (!progress_) return;
    // Opened anew: a copy of `fd` would share its reading position with the removal.
    int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy >= 0) counts_.files_total = CountFiles(copy);
    progress_(counts_);
  }

  // Removes everything inside the folder open as `fd` (the root of the removal), which the call
  // takes over.
  Status RemoveAll(int fd, const std::string& shown_path) {
    if (Status status = MountOf(fd, shown_path, &mount_); !status.ok()) {
      close(fd);
      return status;
    }
    MakeRemovable(fd);
    return RemoveContents(fd, shown_path);
  }

 private:
  // A folder of the user's own that the application made read-only keeps its entries from
  // being removed, until the user allows it again: that is the removal's to do, as it is on
  // Windows.
  static void MakeRemovable(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU) {
      fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    }
  }

  // Removes everything inside the folder open as `fd`, which the call takes over.
  Status RemoveContents(int fd, const std::string& shown_path) {
    int keep = dup(fd);  // fdopendir takes over `fd`; `keep` serves the *at calls
    if (keep < 0) {
      int err = errno;
      close(fd);
      return Status::FromErrno(shown_path, err);
    }
    std::vector<std::string> names;
    Status status = ListFolder(fd, shown_path, &names);
    for (const std::string& name : names) {
      if (!status.ok()) break;
      std::string child = shown_path + "/" + name;
      struct stat st;
      if (fstatat(keep, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        status = Status::FromErrno(child, errno);
      } else if (S_ISDIR(st.st_mode)) {
        status = RemoveSubfolder(keep, name, child);
      } else if (unlinkat(keep, name.c_str(), 0) != 0) {
        status = Status::FromErrno(child, errno);
      } else if (progress_) {
        ++counts_.files_done;
        // Files added meanwhile are counted as they go.
        counts_.files_total = std::max(counts_.files_total, counts_.files_done);
        progress_(counts_);
      }
    }
    close(keep);
    return status;
  }

  Status RemoveSubfolder(int parent, const std::string& name, const std::string& shown_path) {
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(shown_path, errno);
    std::uint64_t mount = 0;
    if (Status status = MountOf(fd, shown_path, &mount); !status.ok()) {
      close(fd);
      return status;
    }
    if (mount != mount_) {
      close(fd);
      return Status::Error(shown_path,
                           "is a mount point of another file system (unmount it first); "
                           "nothing of it was removed",
                           ErrorKind::kBusy);
    }
    MakeRemovable(fd);
    if (Status status = RemoveContents(fd, shown_path); !status.ok()) return status;
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
      return Status::FromErrno(shown_path, errno);
    }
    return Status();
  }

  const std::function<void(const WorkCounts&)>& progress_;
  WorkCounts counts_;
  std::uint64_t mount_ = 0;
};

// What `name` in the open folder `folder_fd` (shown as `path`) is, and whether a mount begins
// there. The system marks the root of every mount, bind mounts of one file system included; a
// kernel too old for that mark (before 5.8) shows only a change of device, so only another file
// system is found there. Looked up from the folder, not from the root: a long path's every
// part is not walked again for each entry.
Status InspectTreeEntry(int folder_fd, const std::string& name, const std::string& path,
                        std::uint64_t folder_device, TreeEntry* entry) {
  struct statx st;
  if (statx(folder_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
            &st) != 0) {
    return Status::FromErrno(path, errno);
  }
  entry->info = FileInfoFromStatx(st);
  entry->mount_point = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
                           ? (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                           : entry->info.device != folder_device;
  return Status();
}

Status Walk(const std::string& root, const std::string& prefix,
            const std::function<Status(const TreeEntry&)>& visit) {
  std::string folder = prefix.empty() ? root : root + "/" + prefix;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(folder, errno);
  struct stat folder_info;
  if (fstat(fd, &folder_info) != 0) {
    int error = errno;
    close(fd);
    return Status::FromErrno(folder, error);
  }
  int keep = dup(fd);  // ListFolder takes over `fd`; `keep` serves the lookups of its entries
  if (keep < 0) {
    int error = errno;
    close(fd);
    return Status::FromErrno(folder, error);
  }
  std::vector<TreeEntry> entries;
  {
    OwnedHandle folder_handle(keep);  // closed before the walk goes deeper
    std::vector<std::string> names;
    if (Status status = ListFolder(fd, folder, &names); !status.ok()) return status;
    entries.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      TreeEntry& entry = entries[i];
      entry.relative_path = prefix.empty() ? names[i] : prefix + "/" + names[i];
      if (Status status = InspectTreeEntry(keep, names[i], root + "/" + entry.relative_path,
                                           folder_info.st_dev, &entry);
          !status.ok()) {
        return status;
      }
    }
  }
  for (const TreeEntry& entry : entries) {
    if (Status status = visit(entry); !status.ok()) return status;
    if (entry.info.kind == EntryKind::kDirectory && !entry.mount_point) {
      if (Status status = Walk(root, entry.relative_path, visit); !status.ok()) return status;
    }
  }
  return Status();
}

}  // namespace

Status MountOf(int fd, const std::string& shown_path, std::uint64_t* mount) {
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0) {
    return Status::FromErrno(shown_path, errno);
  }
  *mount = (st.stx_mask & STATX_MNT_ID) != 0
               ? st.stx_mnt_id
               : (std::uint64_t{st.stx_dev_major} << 32 | st.stx_dev_minor);
  return Status();
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

std::size_t MaxPathBytes() { return PATH_MAX - 1; }

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

Status CheckFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return Status::Error("", "is no file name");
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return Status::Error("", "holds a character that names may not hold here");
  }
  return Status();
}

std::size_t RootLength(std::string_view path) { return IsAbsolutePath(path) ? 1 : 0; }

std::string ComparablePath(std::string_view path) { return std::string(path); }

Status CanonicalPath(const std::string& path, std::string* canonical) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return Status::Error(path, error.message());
  std::string text = resolved.lexically_normal().string();
  // lexically_normal keeps a trailing separator ("/a/b/"); the same folder must compare equal.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  *canonical = text;
  return Status();
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "";
}

Status CurrentDirectory(std::string* dir) {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Status::FromErrno(".", errno);
    buffer.resize(buffer.size() * 2);
  }
  *dir = buffer.data();
  return Status();
}

Status CheckOwnedByUser(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Status::FromErrno(path, errno);
  if (std::string why = WhyOthersCanChange(st); !why.empty()) {
    return Status::Error(path, "it " + why, ErrorKind::kPermission);
  }
  return Status();
}

Status CheckCanEnter(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return Status::FromErrno(folder, errno);
  if (!S_ISDIR(st.st_mode)) return Status::FromErrno(folder, ENOTDIR);
  if (access(folder.c_str(), X_OK) != 0) return Status::FromErrno(folder, errno);
  return Status();
}

EntryKind GetEntryKind(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return EntryKind::kNone;
  return FileInfoFromStat(st).kind;
}

std::uint32_t ModeToRecord(EntryKind, std::uint32_t, std::uint32_t on_disk) { return on_disk; }

void FileSystemNow(std::int64_t* seconds, std::int32_t* nanoseconds) {
  // The coarse clock is the one the kernel stamps files with; the precise clock can run ahead of
  // the stamp that a change made right after the call gets. A change made just before the call
  // may bear the clock's current value: the next one is taken.
  timespec before{};
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &before);
  do {
    timespec pause{0, 500'000};
    nanosleep(&pause, nullptr);
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (now.tv_sec == before.tv_sec && now.tv_nsec == before.tv_nsec);
  *seconds = now.tv_sec;
  *nanoseconds = static_cast<std::int32_t>(now.tv_nsec);
}

Status GetFileInfo(const std::string& path, FileInfo* info) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Status::FromErrno(path, errno);
  *info = FileInfoFromStat(st);
  return Status();
}

Status MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) return Status::FromErrno(path, errno);
  return Status();
}

Status MakePrivateTemporaryFolder(std::string* path) {
  const char* base = std::getenv("TMPDIR");
  std::string folder =
      std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/orvane-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return Status::FromErrno(folder, errno);  // mode 0700
  *path = folder;
  return Status();
}

Status RemoveTree(const std::string& path, const std::function<void(const WorkCounts&)>& progress) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Opening a link with O_DIRECTORY fails with ENOTDIR rather than ELOOP.
    if (err == ELOOP || (err == ENOTDIR && GetEntryKind(path) == EntryKind::kSymlink)) {
      return Status::Error(path, "is a symbolic link, not a folder");
    }
    return Status::FromErrno(path, err);
  }
  if (Status status = RemoveFolderContents(fd, path, progress); !status.ok()) return status;
  if (rmdir(path.c_str()) != 0) return Status::FromErrno(path, errno);
  return Status();
}

Status RemoveFolderContents(int fd, const std::string& shown_path,
                            const std::function<void(const WorkCounts&)>& progress) {
  TreeRemoval removal(progress);
  removal.CountFirst(fd);
  return removal.RemoveAll(fd, shown_path);
}

Status ListFolderNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(path, errno);
  return ListFolder(fd, path, names);
}

Status WalkTree(const std::string& root, const std::function<Status(const TreeEntry&)>& visit) {
  return Walk(root, "", visit);
}

}  // namespace orvane::platform
