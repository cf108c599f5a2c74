/*
 * The Windows side of SourceFile. FILE_FLAG_OPEN_REPARSE_POINT opens the entry itself rather than
 * what a link points to, and the kind read from that handle decides whether the entry is accepted.
 * Reads loop over ReadFile in chunks, and link targets are read from a handle opened for
 * attributes only.
 */
#include "platform/source_file.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// Others may keep reading, writing, renaming or deleting the file while it is being packed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Status SourceFile::Open(const std::string& path, SourceFile* file, FileInfo* info) {
  HANDLE handle =
      CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  // This closes the handle on every early return; Release hands it to the SourceFile only once the
  // entry is accepted.
  OwnedHandle owned(AsNative(handle));
  FileInfo opened;
  if (Status status = InfoFromHandle(handle, path, &opened); !status.ok()) return status;
  if (opened.kind == EntryKind::kSymlink)
    return Status::Error(path, "is a symbolic link, not a file");
  if (opened.kind != EntryKind::kFile) return Status::Error(path, "is not a regular file");
  if (info != nullptr) *info = opened;
  *file = SourceFile(owned.Release(), path);
  return Status();
}

Status SourceFile::Read(void* buffer, std::size_t size, std::size_t* count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB (1u << 30) of what
    // remains.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    if (!ReadFile(AsHandle(handle_.get()), bytes + done, chunk, &got, nullptr)) {
      return WindowsError(path_, GetLastError());
    }
    if (got == 0) break;
    done += got;
  }
  *count = done;
  return Status();
}

Status SourceFile::GetInfo(FileInfo* info) const {
  return InfoFromHandle(AsHandle(handle_.get()), path_, info);
}

Status ReadSymbolicLink(const std::string& path, std::string* target) {
  HANDLE handle =
      CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  OwnedHandle owned(AsNative(handle));
  return ReadLinkTarget(handle, path, target);
}

}  // namespace orvane::platform
