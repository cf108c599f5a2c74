// The parts of the file system interface that every platform shares.
#include "platform/filesystem.h"

namespace orvane::platform {

std::string JoinPath(std::string_view base, std::string_view name) {
  std::string joined(base);
  joined += PathSeparator();
  joined += name;
  return joined;
}

bool IsInsideFolder(std::string_view folder_path, std::string_view path_inside) {
  std::string folder = ComparablePath(folder_path);
  std::string path = ComparablePath(path_inside);
  if (folder.empty() || path.size() <= folder.size() || !path.starts_with(folder)) return false;
  // A folder written with a separator at its end (a root) ends its last component there.
  return IsPathSeparator(folder.back()) || IsPathSeparator(path[folder.size()]);
}

std::string MakeAbsolute(std::string_view base, std::string_view path) {
  return IsAbsolutePath(path) ? std::string(path) : JoinPath(base, path);
}

Status MakeFolders(const std::string& path) {
  if (GetEntryKind(path) == EntryKind::kDirectory) return Status();
  std::size_t cut = path.size();
  while (cut > RootLength(path) && !IsPathSeparator(path[cut - 1])) --cut;
  if (cut > RootLength(path)) {
    if (Status status = MakeFolders(path.substr(0, cut - 1)); !status.ok()) return status;
  }
  Status status = MakeFolder(path);
  // Made meanwhile by another program: just as good.
  if (status.kind() == ErrorKind::kExists && GetEntryKind(path) == EntryKind::kDirectory) {
    return Status();
  }
  return status;
}

std::string LastComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

}  // namespace orvane::platform
