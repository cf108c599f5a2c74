/*
 * Implements FolderHandle and WritableFile on Windows by opening each entry with NtCreateFile
 * relative to the folder's handle (OpenRelative) instead of by full path, with
 * FILE_OPEN_REPARSE_POINT wherever an entry is opened by name, so a symbolic link or junction is
 * opened as itself. OpenNamed checks the component and turns the NTSTATUS into a Status, and
 * OpenEntry is its form for entries that must already exist. Kinds come from InfoFromHandle on the
 * handle just opened, so the entry checked is the one acted on. Windows keeps a read-only
 * attribute instead of permission bits, which MakeFile sets and Rename and RemoveFile clear to act
 * as on POSIX systems; other mode arguments are ignored. CreateSymlink alone goes through a full
 * path.
 */
#include <algorithm>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// Other opens may read, write, delete or rename entries held open here, as on POSIX systems.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILE_WRITE_ATTRIBUTES lets SetModeAndTime set the folder's time through this handle.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// A folder's lock is an open for adding files that shares no such right: a second one fails.
constexpr ACCESS_MASK kFolderLockAccess = kFolderAccess | FILE_ADD_FILE;
// Leaves out FILE_SHARE_WRITE, which governs FILE_ADD_FILE on a folder: while one lock open
// exists, another open asking FILE_ADD_FILE gets a sharing violation.
constexpr ULONG kFolderLockShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

constexpr std::size_t kReadBufferSize = 64 * 1024;

std::string NameString(std::string_view name) { return std::string(name); }

// Opens `name` in the folder open as `folder` ("" for that folder itself): resolved by the
// system relative to the handle, so that a renamed or replaced parent cannot redirect it.
NTSTATUS OpenRelative(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE* opened) {
  // An empty name opens the folder `folder` itself anew.
  std::wstring wide = Widen(name);
  UNICODE_STRING object_name;
  // Length counts bytes, not characters: a name of 3 UTF-16 units gives 6.
  object_name.Length = object_name.MaximumLength =
      static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.Buffer = wide.data();
  OBJECT_ATTRIBUTES attributes;
  // OBJ_CASE_INSENSITIVE matches names ignoring case, as the usual Windows calls do.
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  *opened = INVALID_HANDLE_VALUE;
  NTSTATUS status =
      NtCreateFile(opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) *opened = INVALID_HANDLE_VALUE;
  return status;
}

// Opens the entry `name`, one plain component (CheckFileName), in the folder open as `folder`.
Status OpenNamed(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, const std::string& shown, OwnedHandle* entry) {
  // A refused name keeps its reason but carries the shown path.
  if (Status status = CheckFileName(name); !status.ok())
    return Status::Error(shown, status.reason());
  HANDLE opened;
  NTSTATUS status = OpenRelative(folder, name, access, share, disposition, options, &opened);
  if (!NT_SUCCESS(status)) return NativeError(shown, status);
  *entry = OwnedHandle(AsNative(opened));
  return Status();
}

// Opens the existing entry `name` itself (a link is not followed) with `access`.
Status OpenEntry(HANDLE folder, std::string_view name, ACCESS_MASK access, const std::string& shown,
                 OwnedHandle* entry) {
  // FILE_OPEN fails when nothing has the name.
  return OpenNamed(folder, name, access, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, shown,
                   entry);
}

Status SetTimes(HANDLE handle, std::int64_t mtime_seconds, const std::string& shown) {
  FILETIME time = ToFileTime(mtime_seconds);
  // The null creation time leaves it unchanged; access and write time both get `mtime_seconds`.
  if (!SetFileTime(handle, nullptr, &time, &time)) return WindowsError(shown, GetLastError());
  return Status();
}

}  // namespace

std::string FolderHandle::PathOf(std::string_view name) const {
  return path_.empty() ? NameString(name) : path_ + "/" + NameString(name);
}

Status FolderHandle::Open(const std::string& path, FolderHandle* folder) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all; links in `path` are followed
  // here.
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), kFolderAccess | SYNCHRONIZE, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  *folder = FolderHandle(AsNative(handle), "");
  FileInfo info;
  if (Status status = InfoFromHandle(handle, path, &info); !status.ok()) return status;
  // CreateFileW would open a file too, so the kind is checked afterwards and a file is refused
  // with ERROR_DIRECTORY.
  if (info.kind != EntryKind::kDirectory) return WindowsError(path, ERROR_DIRECTORY);
  return Status();
}

Status FolderHandle::OpenSubfolder(std::string_view relative_path, FolderHandle* subfolder) const {
  OwnedHandle current;
  std::string reached = path_;
  // do/while runs once even for an empty relative_path, so the folder is then opened anew with
  // reached equal to path_. Example: "a/b" opens "a" relative to handle_, then "b" relative to
  // "a"; reached goes "a", then "a/b".
  do {
    std::size_t slash = relative_path.find('/');
    std::string name = NameString(relative_path.substr(0, slash));
    relative_path = slash == std::string_view::npos ? "" : relative_path.substr(slash + 1);
    if (!name.empty()) reached = reached.empty() ? name : reached + "/" + name;
    HANDLE parent = current.valid() ? AsHandle(current.get()) : AsHandle(handle_.get());
    OwnedHandle opened;
    Status status;
    // An empty component, as in "" or "a//b", opens the folder already reached again and leaves
    // reached unchanged.
    if (name.empty()) {  // the folder itself, opened anew
      HANDLE next;
      NTSTATUS result = OpenRelative(parent, name, kFolderAccess, kShareAll, FILE_OPEN,
                                     FILE_DIRECTORY_FILE, &next);
      if (!NT_SUCCESS(result)) return NativeError(reached, result);
      opened = OwnedHandle(AsNative(next));
    } else if (status = OpenNamed(parent, name, kFolderAccess, kShareAll, FILE_OPEN,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, reached, &opened);
               !status.ok()) {
      return status;
    }
    current = std::move(opened);
    HANDLE next = AsHandle(current.get());
    FileInfo info;
    if (Status checked = InfoFromHandle(next, reached, &info); !checked.ok()) return checked;
    if (info.kind == EntryKind::kSymlink) {
      return Status::Error(reached, "is a symbolic link, not a folder");
    }
  } while (!relative_path.empty());
  *subfolder = FolderHandle(current.Release(), reached);
  return Status();
}

Status FolderHandle::Inspect(std::string_view name, FileInfo* info) const {
  *info = FileInfo();
  OwnedHandle entry;
  Status status =
      OpenEntry(AsHandle(handle_.get()), name, FILE_READ_ATTRIBUTES, PathOf(name), &entry);
  // A missing name means kind kNone and OK; a link is opened as itself, so InfoFromHandle reports
  // kSymlink.
  if (status.kind() == ErrorKind::kNotFound) return Status();
  if (!status.ok()) return status;
  return InfoFromHandle(AsHandle(entry.get()), PathOf(name), info);
}

Status FolderHandle::CreateSubfolder(std::string_view name, std::uint32_t) const {
  OwnedHandle created;
  // FILE_CREATE fails when anything has the name; `mode` is ignored, and the handle closes as
  // `created` goes.
  return OpenNamed(AsHandle(handle_.get()), name, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE,
                   FILE_DIRECTORY_FILE, PathOf(name), &created);
}

Status FolderHandle::MakeFile(std::string_view name, std::uint32_t mode, WritableFile* file) const {
  OwnedHandle created;
  // The share leaves out FILE_SHARE_WRITE, so no other open may write while this file is being
  // written.
  if (Status status = OpenNamed(AsHandle(handle_.get()), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE,
                                FILE_NON_DIRECTORY_FILE, PathOf(name), &created);
      !status.ok()) {
    return status;
  }
  // The owner's write bit is the one Windows keeps, as the read-only attribute; the handle
  // stays open for writing.
  if ((mode & 0200) == 0) {
    if (Status status = SetReadOnly(AsHandle(created.get()), true, PathOf(name)); !status.ok()) {
      return status;
    }
  }
  *file = WritableFile(created.Release(), PathOf(name));
  return Status();
}

Status FolderHandle::CreateSymlink(std::string_view name, const std::string& target) const {
  if (Status status = CheckFileName(name); !status.ok()) {
    return Status::Error(PathOf(name), status.reason());
  }
  // The system makes links by path only: the folder's own path, as it is now.
  std::wstring folder(32768, L'\0');
  // A buffer of 32768 characters holds the longest extended-length path; a returned length of 0,
  // or not below the buffer's size, means failure or a buffer too short.
  DWORD length = GetFinalPathNameByHandleW(AsHandle(handle_.get()), folder.data(),
                                           static_cast<DWORD>(folder.size()), VOLUME_NAME_DOS);
  if (length == 0 || length >= folder.size()) return WindowsError(PathOf(name), GetLastError());
  folder.resize(length);
  std::wstring wide_target = Widen(target);
  // Forward slashes become backslashes so Windows reads the target as a path of its own.
  std::replace(wide_target.begin(), wide_target.end(), L'/', L'\\');
  // Windows makes links only in Developer Mode or for a user with that right; some systems
  // report success without making one. No stand-in is made in its place: the folder is packed
  // again later, and a stand-in would go into the archive in place of the link.
  std::string reason = "the system reported a symbolic link made, but made none";
  if (!CreateSymbolicLinkW((folder + L"\\" + Widen(name)).c_str(), wide_target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    reason = WindowsError(PathOf(name), GetLastError()).reason();
  } else if (FileInfo info; Inspect(name, &info).ok() && info.kind == EntryKind::kSymlink) {
    return Status();
  }
  return Status::Error(PathOf(name), reason +
                                         "; Windows makes symbolic links in Developer Mode or for "
                                         "users with the right to create them: turn one of them "
                                         "on, or use this archive on a system that keeps links");
}

Status FolderHandle::Rename(std::string_view from, const FolderHandle& to_folder,
                            std::string_view to) const {
  OwnedHandle entry;
  // DELETE on the source opened as itself lets a link be moved, not what it leads to.
  if (Status status = OpenEntry(AsHandle(handle_.get()), from, DELETE, PathOf(from), &entry);
      !status.ok()) {
    return status;
  }
  if (Status status = CheckFileName(to); !status.ok()) {
    return Status::Error(to_folder.PathOf(to), status.reason());
  }
  auto rename = [&] {
    return RenameOpenEntry(AsHandle(entry.get()), AsHandle(to_folder.handle_.get()), Widen(to),
                           /*replace=*/true, to_folder.PathOf(to));
  };
  Status status = rename();
  // Only a permission failure is retried, and only when the destination can be opened and loses a
  // read-only attribute it had; otherwise the first error is returned.
  if (status.kind() != ErrorKind::kPermission) return status;
  // A read-only file in the way is replaced as on POSIX systems.
  OwnedHandle target;
  bool was_read_only = false;
  if (!OpenEntry(AsHandle(to_folder.handle_.get()), to,
                 FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, to_folder.PathOf(to), &target)
           .ok() ||
      !SetReadOnly(AsHandle(target.get()), false, to_folder.PathOf(to), &was_read_only).ok() ||
      !was_read_only) {
    return status;
  }
  status = rename();
  // The retry failed, so the destination's read-only attribute is put back.
  if (!status.ok()) SetReadOnly(AsHandle(target.get()), true, to_folder.PathOf(to));
  return status;
}

Status FolderHandle::SharesMountWith(const FolderHandle& other, bool* same) const {
  FileInfo mine, theirs;
  if (Status status = InfoFromHandle(AsHandle(handle_.get()), path_, &mine); !status.ok()) {
    return status;
  }
  if (Status status = InfoFromHandle(AsHandle(other.handle_.get()), other.path_, &theirs);
      !status.ok()) {
    return status;
  }
  *same = mine.device == theirs.device;
  return Status();
}

// Windows flushes file by file in WritableFile::CloseDurably, so nothing is left to do here.
Status FolderHandle::FlushFileSystem() const { return Status(); }

Status FolderHandle::FlushNames() const { return Status(); }

Status FolderHandle::ReadContent(
    std::string_view name,
    const std::function<Status(const char* data, std::size_t size)>& sink) const {
  std::string shown = PathOf(name);
  OwnedHandle entry;
  // One open, as the entry itself, serves both branches, so the kind and the content come from the
  // same entry.
  if (Status status = OpenEntry(AsHandle(handle_.get()), name,
                                FILE_READ_DATA | FILE_READ_ATTRIBUTES, shown, &entry);
      !status.ok()) {
    return status;
  }
  HANDLE handle = AsHandle(entry.get());
  FileInfo info;
  if (Status status = InfoFromHandle(handle, shown, &info); !status.ok()) return status;
  if (info.kind == EntryKind::kSymlink) {
    std::string target;
    // A link's target goes to sink whole, in one call.
    if (Status status = ReadLinkTarget(handle, shown, &target); !status.ok()) return status;
    return sink(target.data(), target.size());
  }
  std::vector<char> buffer(kReadBufferSize);
  while (true) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return WindowsError(shown, GetLastError());
    }
    // ReadFile reports 0 bytes at the end of the file; each piece otherwise holds at most 64 KiB.
    if (got == 0) return Status();
    if (Status status = sink(buffer.data(), got); !status.ok()) return status;
  }
}

Status FolderHandle::TryLock(bool* busy) const {
  *busy = false;
  HANDLE locked;
  // Opens this folder anew with FILE_ADD_FILE and the narrower share; a sharing violation,
  // reported as kBusy, sets *busy.
  NTSTATUS status = OpenRelative(AsHandle(handle_.get()), "", kFolderLockAccess, kFolderLockShare,
                                 FILE_OPEN, FILE_DIRECTORY_FILE, &locked);
  if (!NT_SUCCESS(status)) {
    Status error = NativeError(path_, status);
    *busy = error.kind() == ErrorKind::kBusy;
    return error;
  }
  // handle_ is mutable, so this const method can put the locking handle in place of the old one.
  handle_ = OwnedHandle(AsNative(locked));  // serves from now on, and holds the lock
  return Status();
}

Status FolderHandle::RemoveFile(std::string_view name) const {
  OwnedHandle entry;
  if (Status status =
          OpenEntry(AsHandle(handle_.get()), name,
                    DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, PathOf(name), &entry);
      !status.ok()) {
    return status;
  }
  HANDLE handle = AsHandle(entry.get());
  FileInfo info;
  if (Status status = InfoFromHandle(handle, PathOf(name), &info); !status.ok()) return status;
  // A folder is refused here; RemoveEmptySubfolder is its call. A link or junction is reported as
  // kSymlink and so removed itself.
  if (info.kind == EntryKind::kDirectory) return Status::Error(PathOf(name), "is a folder");
  bool was_read_only = false;  // removed as on POSIX systems, read-only or not
  // Windows refuses to delete a read-only file, so the attribute is cleared first and set again if
  // the deletion fails.
  if (Status status = SetReadOnly(handle, false, PathOf(name), &was_read_only); !status.ok()) {
    return status;
  }
  Status status = DeleteOpenEntry(handle, PathOf(name));
  if (!status.ok() && was_read_only) SetReadOnly(handle, true, PathOf(name));
  return status;
}

Status FolderHandle::RemoveEmptySubfolder(std::string_view name) const {
  OwnedHandle entry;
  if (Status status =
          OpenNamed(AsHandle(handle_.get()), name, DELETE, kShareAll, FILE_OPEN,
                    FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, PathOf(name), &entry);
      !status.ok()) {
    return status;
  }
  return DeleteOpenEntry(AsHandle(entry.get()), PathOf(name));
}

Status FolderHandle::SetLinkTime(std::string_view name, std::int64_t mtime_seconds) const {
  OwnedHandle entry;
  if (Status status =
          OpenEntry(AsHandle(handle_.get()), name, FILE_WRITE_ATTRIBUTES, PathOf(name), &entry);
      !status.ok()) {
    return status;
  }
  return SetTimes(AsHandle(entry.get()), mtime_seconds, PathOf(name));
}

Status FolderHandle::SetModeAndTime(std::uint32_t, std::int64_t mtime_seconds) const {
  // The mode is ignored; the time is set through the folder's handle, which kFolderAccess opened
  // with FILE_WRITE_ATTRIBUTES.
  return SetTimes(AsHandle(handle_.get()), mtime_seconds, path_);
}

// Windows keeps no permission bits.
Status FolderHandle::SetMode(std::uint32_t) const { return Status(); }

Status WritableFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a DWORD count, so writes go in pieces of at most 1 GiB: 3 GiB takes three
    // calls.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_.get()), bytes, chunk, &written, nullptr)) {
      return WindowsError(path_, GetLastError());
    }
    bytes += written;
    size -= written;
  }
  return Status();
}

Status WritableFile::SetMode(std::uint32_t) { return Status(); }

Status WritableFile::SetTime(std::int64_t mtime_seconds) {
  return SetTimes(AsHandle(handle_.get()), mtime_seconds, path_);
}

Status WritableFile::Close() {
  // Released before CloseHandle, so the OwnedHandle does not close it again even when closing
  // fails.
  NativeHandle handle = handle_.Release();
  if (handle != kNoHandle && !CloseHandle(AsHandle(handle))) {
    return WindowsError(path_, GetLastError());
  }
  return Status();
}

Status WritableFile::CloseDurably() {
  // FlushFileBuffers writes this file's data to disk; when it fails the file is still closed, and
  // the flush error is returned rather than the close result.
  if (handle_.get() != kNoHandle && !FlushFileBuffers(AsHandle(handle_.get()))) {
    Status status = WindowsError(path_, GetLastError());
    Close();
    return status;
  }
  return Close();
}

// Windows has no file-creation mask.
std::uint32_t FileCreationMask() { return 0; }

}  // namespace orvane::platform
