#include <utility>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/sibling_name.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return path.substr(0, std::max(cut, RootLength(path)));
}

std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Puts the complete new file open as `replacement` in place of the file at `target`, which
// others hold open (its writer's lock), on a system that refuses to replace such a file: the old
// file steps aside under an AsideName first, and goes once its last holder closes it. A crash
// between the two renames leaves the old file under that name, never removed by mistake.
Status ReplaceOpenTarget(HANDLE replacement, const std::string& target) {
  HANDLE old = CreateFileW(SystemPath(target).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old == INVALID_HANDLE_VALUE) return WindowsError(target, GetLastError());
  OwnedHandle owned(AsNative(old));
  std::string aside = AsideName(target);
  if (Status status = RenameOpenEntry(old, nullptr, NativePath(aside), false, aside);
      !status.ok()) {
    return status;
  }
  if (Status status = RenameOpenEntry(replacement, nullptr, NativePath(target), false, target);
      !status.ok()) {
    (void)RenameOpenEntry(old, nullptr, NativePath(target), false, target);
    return status;
  }
  (void)DeleteOpenEntry(old, aside);
  return Status();
}

Status NameTaken(const std::string& target, bool* name_taken) {
  if (name_taken != nullptr) *name_taken = true;
  return Status::Error(target, "another program created this file meanwhile");
}

}  // namespace

void ReplacementFile::Discard() {
  // Windows makes no nameless files: the file always has its temporary name until the commit.
  if (!name_.empty() && handle_.valid()) {
    (void)DeleteOpenEntry(AsHandle(handle_.get()), name_);
  }
  handle_.Close();
  name_.clear();
}

Status ReplacementFile::Create(const std::string& target, ReplacementFile* file,
                               const ReplacementOptions& options) {
  ReplacementFile created;
  created.target_ = target;
  created.create_only_ = options.create_only;
  HANDLE handle = INVALID_HANDLE_VALUE;
  do {
    created.name_ = SiblingName(target);
    handle = CreateFileW(SystemPath(created.name_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
  } while (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    created.name_.clear();
    return WindowsError(FolderOf(target), error);
  }
  created.handle_ = OwnedHandle(AsNative(handle));
  *file = std::move(created);
  return Status();
}

Status ReplacementFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  return WriteAllAt(AsHandle(handle_.get()), offset, data, size, target_);
}

Status ReplacementFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  return ReadExactlyAt(AsHandle(handle_.get()), offset, data, size, target_);
}

// Windows keeps no permission bits.
Status ReplacementFile::SetMode(std::uint32_t) { return Status(); }

Status ReplacementFile::Commit(bool* name_taken) {
  if (name_taken != nullptr) *name_taken = false;
  HANDLE handle = AsHandle(handle_.get());
  Status status;
  if (!FlushFileBuffers(handle)) status = WindowsError(target_, GetLastError());
  if (status.ok()) {
    status = RenameOpenEntry(handle, nullptr, NativePath(target_), !create_only_, target_);
    if (!status.ok() && !create_only_ && status.kind() == ErrorKind::kPermission &&
        Exists(target_)) {
      status = ReplaceOpenTarget(handle, target_);
    }
    if (status.ok()) {
      name_.clear();  // the name now belongs to the target
    } else if (create_only_ && status.kind() == ErrorKind::kExists) {
      status = NameTaken(target_, name_taken);
    }
  }
  Discard();
  return status;
}

Status ReplacementFile::RemoveLeftovers(const std::string& target, int* removed) {
  *removed = 0;
  std::string folder = FolderOf(target);
  std::string base = BaseName(target);
  std::vector<std::string> names;
  if (Status status = ListFolderNames(folder, &names); !status.ok()) return status;
  Status status;
  for (const std::string& name : names) {
    std::string path = JoinPath(folder, name);
    if (!IsSiblingName(name, base) || GetEntryKind(path) != EntryKind::kFile) continue;
    if (DeleteFileW(SystemPath(path).c_str())) {
      ++*removed;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && status.ok()) {
      status = WindowsError(path, GetLastError());
    }
  }
  return status;
}

}  // namespace orvane::platform
