// Every lock is a LockFileEx lock on one byte far beyond any data, so that the file itself stays
// usable through other handles. Windows ends such a lock with the process that took it, whatever
// its children still hold, so a lock on a file made for locking (TryAcquireCreating) is also the
// way the file is opened: with delete access, sharing everything but delete. Nobody can open the
// file that way again while any handle of that opening lives, a child's inherited one included,
// so the lock outlives a caller that is killed while its child runs. Only a reader that shares
// everything can read such a file meanwhile, which is why the other two locks, on files that
// people and other programs read (a companion file, an archive), are the byte lock alone: the
// packer also renames a new archive over the one it holds, which needs the delete sharing.
#include "platform/file_lock.h"
#include "platform/sibling_name.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr char kLinkReason[] = "is a symbolic link, not a file to lock";

// The one byte that every lock locks.
OVERLAPPED LockedByte() {
  OVERLAPPED position{};
  position.Offset = 0xfffffffe;
  position.OffsetHigh = 0x7fffffff;
  return position;
}

// Who keeps a lock: the process that took it, or also the children it hands the lock on to.
enum class Kept { kByTaker, kAlsoByChildren };

// Opens `path` with `access`, `disposition` and `flags`, and locks it without waiting.
Status OpenLocked(const std::string& path, DWORD access, DWORD disposition, DWORD flags, Kept kept,
                  HANDLE* locked_handle) {
  const bool by_sharing = kept == Kept::kAlsoByChildren;
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), by_sharing ? access | DELETE : access,
                              by_sharing ? kShareAllButDelete : kShareAll, nullptr, disposition,
                              flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  OVERLAPPED position = LockedByte();
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &position)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return WindowsError(path, error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error);
  }
  *locked_handle = handle;
  return Status();
}

// Opens `path` itself (a link is not followed) with `disposition` and locks it without waiting.
// A holder may remove or replace the file before it lets go: whoever locked the old file then
// tries again on what `path` names now.
Status LockNamedFile(const std::string& path, DWORD access, DWORD disposition, Kept kept,
                     HANDLE* locked_handle, FileInfo* info) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (Status status =
            OpenLocked(path, access, disposition, FILE_FLAG_OPEN_REPARSE_POINT, kept, &handle);
        !status.ok()) {
      return status;
    }
    FileInfo opened;
    if (Status status = InfoFromHandle(handle, path, &opened); !status.ok()) {
      CloseHandle(handle);
      return status;
    }
    if (opened.kind == EntryKind::kSymlink) {
      CloseHandle(handle);
      return Status::Error(path, kLinkReason);
    }
    FileInfo named;
    if (GetFileInfo(path, &named).ok() && named.device == opened.device &&
        named.inode == opened.inode) {
      if (info != nullptr) *info = opened;
      *locked_handle = handle;
      return Status();
    }
    CloseHandle(handle);
  }
  return Status::Error(path, "is replaced again and again by another program", ErrorKind::kBusy);
}

}  // namespace

Status FileLock::TryAcquire(const std::string& path, FileLock* lock) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Status status = OpenLocked(path, GENERIC_READ, OPEN_EXISTING, 0, Kept::kByTaker, &handle);
  if (status.ok()) *lock = FileLock(AsNative(handle), path);
  return status;
}

Status FileLock::TryAcquireCreating(const std::string& path, FileLock* lock) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Status status = LockNamedFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                Kept::kAlsoByChildren, &handle, nullptr);
  if (status.ok()) *lock = FileLock(AsNative(handle), path);
  return status;
}

Status FileLock::TryAcquireCurrent(const std::string& path, FileLock* lock, FileInfo* info) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Status status = LockNamedFile(path, GENERIC_READ, OPEN_EXISTING, Kept::kByTaker, &handle, info);
  if (status.ok()) *lock = FileLock(AsNative(handle), path);
  if (status.kind() == ErrorKind::kNotFound || status.reason() == kLinkReason) {
    return Status::Error(path, status.reason(), ErrorKind::kNotFound);
  }
  return status;
}

Status FileLock::CheckOwnedByUser() const { return platform::CheckOwnedByUser(path_); }

Status FileLock::Read(std::string* contents) const {
  contents->clear();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_.get()), &size)) return WindowsError(path_, GetLastError());
  contents->resize(static_cast<std::size_t>(size.QuadPart));
  return ReadExactlyAt(AsHandle(handle_.get()), 0, contents->data(), contents->size(), path_);
}

Status FileLock::Write(std::string_view contents) {
  HANDLE handle = AsHandle(handle_.get());
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
    return WindowsError(path_, GetLastError());
  }
  if (Status status = WriteAllAt(handle, 0, contents.data(), contents.size(), path_);
      !status.ok()) {
    return status;
  }
  if (!FlushFileBuffers(handle)) return WindowsError(path_, GetLastError());
  return Status();
}

Status FileLock::RemoveFile() {
  // Through the handle: what goes is the locked file, whatever the path names by now. It steps
  // aside first, so that its name is free at once even where a removed file keeps its name until
  // its last holder closes it.
  HANDLE handle = AsHandle(handle_.get());
  std::string aside = AsideName(path_);
  Status status = RenameOpenEntry(handle, nullptr, NativePath(aside), false, path_);
  if (status.ok()) status = DeleteOpenEntry(handle, aside);
  if (status.kind() == ErrorKind::kNotFound) return Status();
  return status;
}

}  // namespace orvane::platform
