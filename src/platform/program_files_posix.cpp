#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_info_posix.h"
#include "platform/program_files.h"

namespace orvane::platform {
namespace {

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

Status ReadLink(const std::string& link, std::string* target) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return Status::FromErrno(link, errno);
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The name the system knows for the open `fd` now.
std::string PathOfOpen(int fd) {
  const std::string path = PathOfOpenFile(fd);
  return path.empty() ? "(unknown)" : path;
}

// Opened for looking at and starting, not for reading: a program may be executable alone.
int OpenPathOnly(int folder, const std::string& name, int flags) {
  return openat(folder, name.c_str(), O_PATH | O_CLOEXEC | flags);
}

// Whoever may change the open `folder` itself (`name` in the reason), or any folder above it up
// to the root, may put another file or folder in place of the one below.
Status CheckFolderAndAbove(int folder, const std::string& name, const std::string& path) {
  struct stat here;
  if (fstat(folder, &here) != 0) return Status::FromErrno(path, errno);
  if (std::string why = WhyOthersCanChange(here); !why.empty()) {
    return Status::Error(path, name + " " + why, ErrorKind::kPermission);
  }
  OwnedHandle above;
  for (int current = folder;;) {
    OwnedHandle parent(OpenPathOnly(current, "..", O_DIRECTORY));
    struct stat st;
    if (!parent.valid() || fstat(static_cast<int>(parent.get()), &st) != 0) {
      return Status::FromErrno(path, errno);
    }
    if (SameFile(st, here)) return Status();  // the root is its own parent
    if (std::string why = WhyOthersCanChange(st, true); !why.empty()) {
      return Status::Error(
          path, "the folder " + PathOfOpen(static_cast<int>(parent.get())) + " above it " + why,
          ErrorKind::kPermission);
    }
    here = st;
    above = std::move(parent);
    current = static_cast<int>(above.get());
  }
}

}  // namespace

std::string ProgramFileName(const std::string& name) { return name; }

Status RunningProgramFolder(std::string* folder) {
  std::string program;
  if (Status status = ReadLink("/proc/self/exe", &program); !status.ok()) return status;
  *folder = FolderOf(program);
  return Status();
}

Status ProgramFile::Open(const std::string& path, ProgramFile* file) {
  ProgramFile opened;
  opened.path_ = path;
  opened.folder_ = OwnedHandle(OpenPathOnly(AT_FDCWD, FolderOf(path), O_DIRECTORY));
  if (!opened.folder_.valid()) return Status::FromErrno(path, errno);
  opened.file_ = OwnedHandle(OpenPathOnly(static_cast<int>(opened.folder_.get()), NameOf(path), 0));
  struct stat st;
  if (!opened.file_.valid() || fstat(static_cast<int>(opened.file_.get()), &st) != 0) {
    return Status::FromErrno(path, errno);
  }
  if (!S_ISREG(st.st_mode)) return Status::Error(path, "not a file");
  // Asked of the open file, for the process's own rights on it.
  const std::string open_file = "/proc/self/fd/" + std::to_string(opened.file_.get());
  if (access(open_file.c_str(), X_OK) != 0) {
    return Status::Error(path, "not executable", ErrorKind::kPermission);
  }
  *file = std::move(opened);
  return Status();
}

Status ProgramFile::CheckTrusted() const {
  const int folder = static_cast<int>(folder_.get());
  const int file = static_cast<int>(file_.get());
  struct stat named, st;
  if (fstat(file, &st) != 0 ||
      fstatat(folder, NameOf(path_).c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::FromErrno(path_, errno);
  }
  // The file reached through a link lies in a folder of its own, which must be sound too.
  const bool through_link = !SameFile(named, st);
  const std::string real = through_link ? PathOfOpen(file) : path_;
  if (Status status = CheckFolderAndAbove(folder, "its folder " + FolderOf(path_), path_);
      !status.ok()) {
    return status;
  }
  if (std::string why = WhyOthersCanChange(st); !why.empty()) {
    return Status::Error(path_,
                         (through_link ? "the file it leads to, " + real + "," : "it") + " " + why,
                         ErrorKind::kPermission);
  }
  if (!through_link) return Status();
  OwnedHandle real_folder(OpenPathOnly(AT_FDCWD, FolderOf(real), O_DIRECTORY));
  if (!real_folder.valid() || fstatat(static_cast<int>(real_folder.get()), NameOf(real).c_str(),
                                      &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::FromErrno(path_, errno);
  }
  if (!SameFile(named, st)) {
    return Status::Error(path_, "the file it leads to was moved while it was checked");
  }
  return CheckFolderAndAbove(static_cast<int>(real_folder.get()),
                             "the folder " + FolderOf(real) + " that holds the file", path_);
}

Status ProgramFile::StartPath(std::string* start_path) const {
  if (!file_.valid()) return Status::Error(path_, "not open");
  // Looked up in this process's table of open files: a child that has closed its own copies
  // (as RunAndWait's children do before they start) still reaches them through it. While the
  // open folder still holds the open file under its name, the name is started from the folder,
  // so that the program is known by its own name (in ps, top and the like); only the folder's
  // owner could change the name meanwhile, and CheckTrusted made sure that is the user or root.
  const std::string open_files = "/proc/" + std::to_string(getpid()) + "/fd/";
  struct stat named, st;
  if (fstat(static_cast<int>(file_.get()), &st) == 0 &&
      fstatat(static_cast<int>(folder_.get()), NameOf(path_).c_str(), &named,
              AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(named, st)) {
    *start_path = open_files + std::to_string(folder_.get()) + "/" + NameOf(path_);
  } else {
    *start_path = open_files + std::to_string(file_.get());
  }
  return Status();
}

}  // namespace orvane::platform
