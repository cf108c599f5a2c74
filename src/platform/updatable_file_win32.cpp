/*
 * Windows side of UpdatableFile: Open keeps one read-write handle and the path, and each other
 * member asks the system about that handle or reads, writes, cuts or flushes through it, turning
 * the system's error code into a Status that names the path, so Open must succeed first.
 */
#include <windows.h>

#include "platform/updatable_file.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// The handle's file information, or the system's error for `path`.
Status HandleInfo(HANDLE handle, const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(handle, info)) return WindowsError(path, GetLastError());
  return Status();
}

}  // namespace

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and CREATE_NEW fails
// with ERROR_FILE_EXISTS, which WindowsError reports as kExists.
Status UpdatableFile::Open(const std::string& path, UpdatableOpen how, UpdatableFile* file) {
  // Others may go on reading; a program that writes or removes the file meanwhile is kept out.
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr,
                              how == UpdatableOpen::kNew ? CREATE_NEW : OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  file->handle_ = OwnedHandle(AsNative(handle));
  file->path_ = path;
  return Status();
}

Status UpdatableFile::Size(std::uint64_t* size) const {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(handle_.get()), &length)) return WindowsError(path_, GetLastError());
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return Status();
}

Status UpdatableFile::LinkCount(std::uint64_t* count) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (Status status = HandleInfo(AsHandle(handle_.get()), path_, &info); !status.ok()) {
    return status;
  }
  *count = info.nNumberOfLinks;
  return Status();
}

// Taken through InfoFromHandle, which fills FileInfo's device and inode from the volume serial
// number and the file index.
Status UpdatableFile::Identity(std::uint64_t* device, std::uint64_t* inode) const {
  FileInfo info;
  if (Status status = InfoFromHandle(AsHandle(handle_.get()), path_, &info); !status.ok()) {
    return status;
  }
  *device = info.device;
  *inode = info.inode;
  return Status();
}

Status UpdatableFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  return ReadExactlyAt(AsHandle(handle_.get()), offset, data, size, path_);
}

Status UpdatableFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  return WriteAllAt(AsHandle(handle_.get()), offset, data, size, path_);
}

// Moves the end of file without touching the handle's position; a length past the end makes the
// file longer.
Status UpdatableFile::Truncate(std::uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(AsHandle(handle_.get()), FileEndOfFileInfo, &end, sizeof end)) {
    return WindowsError(path_, GetLastError());
  }
  return Status();
}

Status UpdatableFile::Flush() {
  if (!FlushFileBuffers(AsHandle(handle_.get()))) return WindowsError(path_, GetLastError());
  return Status();
}

Status FlushFolderOf(const std::string&) { return Status(); }

Status RemoveFileIfPresent(const std::string& path) {
  if (!DeleteFileW(SystemPath(path).c_str())) {
    DWORD error = GetLastError();
    // A missing file and a missing folder on its path both count as already gone.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return WindowsError(path, error);
    }
  }
  return Status();
}

}  // namespace orvane::platform
