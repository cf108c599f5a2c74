/*
 * Holds an application folder on Windows through one handle whose sharing refuses deletion, so the
 * folder can't be renamed or removed while it is held. Create makes the folder by path and then
 * holds it through Open. CheckStillAtPath opens the path anew and compares file identities with
 * the held handle; Remove closes the held handle before removing the tree by path.
 */
#include <aclapi.h>

#include <memory>

#include "platform/held_folder.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// Held with no right that others' opens must share, and sharing everything but deletion: nobody
// can rename or remove the folder meanwhile, and every program can still work in it.
HANDLE OpenHeld(const std::string& path) {
  // READ_CONTROL lets CheckOwnedByUser read the owner through this handle;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself instead of its target.
  return CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Status HoldFolder(const std::string& path, OwnedHandle* folder) {
  HANDLE handle = OpenHeld(path);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  // Owned before the checks, so the handle is closed on each error return below.
  OwnedHandle held(AsNative(handle));
  FileInfo info;
  if (Status status = InfoFromHandle(handle, path, &info); !status.ok()) return status;
  if (info.kind == EntryKind::kSymlink) {
    return Status::Error(path, "is a symbolic link or junction, not a folder");
  }
  if (info.kind != EntryKind::kDirectory) return WindowsError(path, ERROR_DIRECTORY);
  *folder = std::move(held);
  return Status();
}

}  // namespace

Status HeldFolder::Create(const std::string& path, HeldFolder* folder) {
  if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr)) {
    return WindowsError(path, GetLastError());
  }
  return Open(path, folder);
}

Status HeldFolder::Open(const std::string& path, HeldFolder* folder) {
  HeldFolder opened;
  opened.path_ = path;
  if (Status status = HoldFolder(path, &opened.folder_); !status.ok()) return status;
  *folder = std::move(opened);
  return Status();
}

Status HeldFolder::CheckStillAtPath() const {
  FileInfo held, named;
  if (Status status = InfoFromHandle(AsHandle(folder_.get()), path_, &held); !status.ok()) {
    return status;
  }
  // This probe shares deletion too, so checking never blocks others, and it opens a link or
  // junction at the path as itself, whose identity then differs from the folder's.
  HANDLE handle =
      CreateFileW(SystemPath(path_).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool same = false;
  if (handle != INVALID_HANDLE_VALUE) {
    same = InfoFromHandle(handle, path_, &named).ok() && named.device == held.device &&
           named.inode == held.inode;
    CloseHandle(handle);
  }
  if (same) return Status();
  return Status::Error(path_,
                       "no longer names the folder that was made there: it, or a folder above "
                       "it, was renamed or replaced meanwhile",
                       ErrorKind::kExists);
}

Status HeldFolder::CheckOwnedByUser() const {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetSecurityInfo(AsHandle(folder_.get()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return WindowsError(path_, error);
  // owner points into descriptor, so the descriptor is freed with LocalFree only when keep leaves
  // scope, after the owner has been compared.
  std::unique_ptr<void, decltype(&LocalFree)> keep(descriptor, &LocalFree);
  if (IsCurrentUserOrAdministrator(owner)) return Status();
  return Status::Error(path_, "the folder belongs to another user", ErrorKind::kPermission);
}

Status HeldFolder::Remove(const std::function<void(const WorkCounts&)>& progress) {
  if (Status status = CheckStillAtPath(); !status.ok()) return status;
  // The removal holds the folder itself from here on, with the rights a removal needs, which
  // this handle's sharing would refuse.
  folder_.Close();
  // held() is already false here, whatever RemoveTree returns.
  return RemoveTree(path_, progress);
}

// No way of listing processes is used here, so the list is always empty, as the header allows.
std::vector<std::string> ProcessesUsingFolder(const HeldFolder&) { return {}; }

}  // namespace orvane::platform
