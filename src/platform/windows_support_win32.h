// Shared by the Windows sources of the system layer, and included by nothing else: paths without a
// length limit, Status from the system's error codes, FileInfo from an open handle, and the calls
// that work on an open handle. (Text conversion, which the Windows front ends need too, is in
// win32_text.h.)
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/owned_handle.h"
#include "platform/status.h"
#include "platform/win32_text.h"

namespace orvane::platform {

// `path` made absolute against the current directory, with "." and ".." resolved and every '/'
// turned into '\\', as the system does before it looks a path up.
std::wstring FullPath(const std::string& path);

// `path` as the wide-character calls take it: made absolute, with "." and ".." resolved and
// every '/' turned into '\\', and prefixed with "\\?\" (or "\\?\UNC\") so that no length limit
// applies. A path that names a device ("NUL", "\\.\...") is left as the system names it.
std::wstring SystemPath(const std::string& path);

// A Status from a Windows error code (GetLastError()): the system's text from FormatMessageW,
// and the kind that follows from the code.
Status WindowsError(const std::string& path, DWORD code);
// The same for a status of the native API (NtCreateFile and the like).
Status NativeError(const std::string& path, NTSTATUS status);

inline HANDLE AsHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle AsNative(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// What the file open as `handle` is (a symbolic link or junction when it was opened with
// FILE_FLAG_OPEN_REPARSE_POINT): kind, size, times, volume and file index. Windows keeps no
// permission bits: folders are 0755, files 0644, and read-only files lack the write bits.
Status InfoFromHandle(HANDLE handle, const std::string& path, FileInfo* info);

// Seconds and nanoseconds since 1970 from a FILETIME's count of 100 ns since 1601, and back.
void FromFileTime(std::int64_t ticks, std::int64_t* seconds, std::int32_t* nanoseconds);
FILETIME ToFileTime(std::int64_t seconds);

// True for a reparse point that leads elsewhere: a symbolic link or a junction.
inline bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The target of the symbolic link or junction open as `handle` (opened with
// FILE_FLAG_OPEN_REPARSE_POINT), as UTF-8; a relative one with '/' between its components.
Status ReadLinkTarget(HANDLE handle, const std::string& path, std::string* target);
// The same from `reparse_data`, the bytes FSCTL_GET_REPARSE_POINT gave: an error naming `path`
// when they are not those of a link or junction, or are cut short.
Status LinkTargetFromReparseData(std::string_view reparse_data, const std::string& path,
                                 std::string* target);

}  // namespace orvane::platform

namespace orvane::platform {

// `path` in the native API's form ("\??\C:\..."), for calls that take a full path there.
std::wstring NativePath(const std::string& path);

// Renames the entry open as `entry` (with DELETE access) to `name`: relative to the folder open
// as `folder`, or a NativePath when `folder` is null. With `replace`, a file of that name is
// replaced, and where the system allows it even one that others hold open (a locked archive);
// without, an existing name fails with kind kExists.
Status RenameOpenEntry(HANDLE entry, HANDLE folder, const std::wstring& name, bool replace,
                       const std::string& shown);

// Removes the entry open as `handle` (with DELETE access) from its folder. Where the system
// allows it the name goes at once, even while others have the entry open, as on POSIX systems;
// elsewhere when the last handle closes.
Status DeleteOpenEntry(HANDLE handle, const std::string& shown);

// Sets or clears the read-only attribute of the entry open as `handle` (with
// FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES); `*was_read_only` tells whether it was set.
// Windows keeps a read-only file from being written, removed and replaced by a rename, where
// POSIX systems look at the folder's permissions alone: our removals and renames clear it first.
Status SetReadOnly(HANDLE handle, bool read_only, const std::string& shown,
                   bool* was_read_only = nullptr);

// True for the current user's security identifier and for the accounts that administer the
// machine (the Administrators group, SYSTEM).
bool IsCurrentUserOrAdministrator(PSID sid);

// Reads exactly `size` bytes at `offset` of the file open as `handle`; an end of file first is
// an error naming `path`.
Status ReadExactlyAt(HANDLE handle, std::uint64_t offset, void* buffer, std::size_t size,
                     const std::string& path);

// Writes all `size` bytes at `offset` of the file open as `handle`.
Status WriteAllAt(HANDLE handle, std::uint64_t offset, const void* data, std::size_t size,
                  const std::string& path);

}  // namespace orvane::platform

namespace orvane::platform {

// The command line that hands `arguments` (argument 0 first) to a program unchanged, as
// CommandLineToArgvW and the C run time split it. Argument 0 is read up to the next blank or
// closing quote without escapes, so it is only put in quotes (a path holds no quote).
std::wstring CommandLine(const std::vector<std::string>& arguments);

// The caller's environment with `changes` made (names compared without regard to case, as
// Windows does), as the block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes);

// True when this process is attached to a console (started from one, or given one), which the
// console programs it starts then share.
bool HasConsole();

}  // namespace orvane::platform
