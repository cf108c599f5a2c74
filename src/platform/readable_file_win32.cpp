/*
 * Opens a file for positional reads on Windows. It shares read, write and delete with other
 * openers, so a file others hold or change can still be read. Open keeps only regular files and
 * takes the size from the handle's information.
 */
#include "platform/readable_file.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {

Status ReadableFile::Open(const std::string& path, ReadableFile* file) {
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  // Owned from here, so every early return below closes the handle; Release passes it on only once
  // the checks pass.
  OwnedHandle owned(AsNative(handle));
  FileInfo info;
  if (Status status = InfoFromHandle(handle, path, &info); !status.ok()) return status;
  if (info.kind != EntryKind::kFile) return Status::Error(path, "is not a regular file");
  *file = ReadableFile(owned.Release(), info.size, path);
  return Status();
}

Status ReadableFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  return ReadExactlyAt(AsHandle(handle_.get()), offset, buffer, size, path_);
}

}  // namespace orvane::platform
