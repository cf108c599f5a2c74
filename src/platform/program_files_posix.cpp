#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/program_files.h"

namespace orvane::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Why somebody else than the current user and root can change what `st` describes; empty when
// nobody can.
std::string WhyOthersCanChange(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user";
  if (st.st_mode & S_IWOTH) return "is writable by every user";
  if (st.st_mode & S_IWGRP) return "is writable by its group";
  return "";
}

}  // namespace

Status RunningProgramFolder(std::string* folder) {
  constexpr char kSelf[] = "/proc/self/exe";
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink(kSelf, buffer.data(), buffer.size());
    if (length < 0) return Status::FromErrno(kSelf, errno);
    if (static_cast<std::size_t>(length) < buffer.size()) {
      *folder = FolderOf(std::string(buffer.data(), static_cast<std::size_t>(length)));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Status CheckRunnableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Status::FromErrno(path, errno);
  if (!S_ISREG(st.st_mode)) return Status::Error(path, "not a file");
  if (access(path.c_str(), X_OK) != 0) {
    return Status::Error(path, "not executable", ErrorKind::kPermission);
  }
  return Status();
}

Status CheckTrustedFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Status::FromErrno(path, errno);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Status::FromErrno(path, errno);
  const std::string file = resolved.get();
  // Whoever may write to the folder that names the file may put another file under its name;
  // through a link, the same holds for the folder of the file it leads to.
  const struct {
    std::string path;
    std::string name;
  } parts[] = {
      {FolderOf(path), "its folder " + FolderOf(path)},
      {file, file == path ? "it" : "the file it leads to, " + file + ","},
      {FolderOf(file), "the folder " + FolderOf(file) + " that holds the file"},
  };
  for (const auto& part : parts) {
    if (stat(part.path.c_str(), &st) != 0) return Status::FromErrno(part.path, errno);
    if (std::string why = WhyOthersCanChange(st); !why.empty()) {
      return Status::Error(path, part.name + " " + why, ErrorKind::kPermission);
    }
  }
  return Status();
}

}  // namespace orvane::platform
