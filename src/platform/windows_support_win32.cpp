/*
 * Shared Windows helpers for the system layer: UTF-8 and UTF-16 conversion, paths in the form with
 * no length limit, system error codes as a Status with a kind, file times and file information
 * read through a handle, link targets from reparse data, renames and removals through native
 * calls, positional reads and writes, and a child's command line and environment. Native requests
 * try the newer form first and fall back when the system rejects it.
 */
#include "platform/windows_support_win32.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace orvane::platform {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601; these two turn it into Unix time.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Sorts a Win32 error code into the kinds callers test for; any code not listed is kOther.
ErrorKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::kExists;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return ErrorKind::kBusy;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
      return ErrorKind::kPermission;
    default:
      return ErrorKind::kOther;
  }
}

std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the text and leaves its address in `buffer`; when it has no text, length
  // is 0.
  std::wstring text(buffer == nullptr ? L"" : buffer, length);
  LocalFree(buffer);
  // The system's texts end in a full stop and a line break; ours go on after them.
  while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  // For example "Access is denied." with its line break has become "Access is denied".
  if (text.empty()) return "system error " + std::to_string(code);
  return Narrow(text);
}

// The parts of the system's REPARSE_DATA_BUFFER that links and junctions use.
struct LinkReparseData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  // Offsets and lengths in bytes, counted from where the names begin: after this header for a
  // junction, after a further flags field for a symbolic link.
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

}  // namespace

// The first call asks for the length, the second converts; empty input returns at once, as a
// length of 0 is how the call reports failure.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::wstring FullPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.empty() || wide.starts_with(LR"(\\?\)")) return wide;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  // The size asked for counts the closing zero and the result does not, so the resize drops it.
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  return full;
}

// For example C:\Apps\Notes becomes \\?\C:\Apps\Notes and \\server\share\x becomes
// \\?\UNC\server\share\x.
std::wstring SystemPath(const std::string& path) {
  std::wstring full = FullPath(path);
  if (full.empty() || full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) {
    return full;  // already without a limit, or a device
  }
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

Status WindowsError(const std::string& path, DWORD code) {
  return Status::Error(path, SystemText(code), KindOf(code));
}

std::string LastErrorText() { return SystemText(GetLastError()); }

Status NativeError(const std::string& path, NTSTATUS status) {
  return WindowsError(path, RtlNtStatusToDosError(status));
}

// Rounds down so the nanoseconds stay in 0..999999999: ticks -1 give whole -1 and rest 9999999, so
// -11644473601 seconds and 999999900 nanoseconds; ticks 116444736000000000 give 0 seconds.
void FromFileTime(std::int64_t ticks, std::int64_t* seconds, std::int32_t* nanoseconds) {
  std::int64_t whole = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --whole;
  }
  *seconds = whole - kSecondsFrom1601To1970;
  *nanoseconds = static_cast<std::int32_t>(rest * 100);
}

// Seconds 0 give 116444736000000000 ticks, split into the low and high 32 bits.
FILETIME ToFileTime(std::int64_t seconds) {
  std::uint64_t ticks =
      static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills `info` from an open handle: the kind, the size for a plain file, a mode made from the
// read-only attribute, the write and change times, and the volume serial number and file index as
// device and inode.
Status InfoFromHandle(HANDLE handle, const std::string& path, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION file;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handle, &file) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return WindowsError(path, GetLastError());
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((file.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return WindowsError(path, GetLastError());
  }
  *info = FileInfo();
  bool directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The link tag is tested before the folder bit, so a link on a folder counts as a link.
  if (IsLinkTag(tag.ReparseTag)) {
    info->kind = EntryKind::kSymlink;
  } else if (directory) {
    info->kind = EntryKind::kDirectory;
  } else {
    info->kind = GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::kFile : EntryKind::kOther;
  }
  if (info->kind == EntryKind::kFile) {
    info->size = std::uint64_t{file.nFileSizeHigh} << 32 | file.nFileSizeLow;
  }
  // A folder's read-only attribute marks folders that Windows shows in a custom way; it keeps
  // nobody from writing into them.
  info->mode = directory ? 0755 : 0644;
  // A read-only file loses its write bits: 0644 becomes 0444.
  if (!directory && (file.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) info->mode &= ~0222u;
  FromFileTime(basic.LastWriteTime.QuadPart, &info->mtime_seconds, &info->mtime_nanoseconds);
  FromFileTime(basic.ChangeTime.QuadPart, &info->ctime_seconds, &info->ctime_nanoseconds);
  info->device = file.dwVolumeSerialNumber;
  info->inode = std::uint64_t{file.nFileIndexHigh} << 32 | file.nFileIndexLow;
  return Status();
}

// Reads a link's reparse data through its handle into a buffer of the largest size reparse data
// can have.
Status ReadLinkTarget(HANDLE handle, const std::string& path, std::string* target) {
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    return WindowsError(path, GetLastError());
  }
  return LinkTargetFromReparseData(std::string_view(buffer.data(), returned), path, target);
}

// Takes the printable name when it has one, else the substitute name. Example: a symbolic link
// with print_offset 0 and print_length 20 has its name in bytes 20 to 39, 10 UTF-16 units.
Status LinkTargetFromReparseData(std::string_view reparse_data, const std::string& path,
                                 std::string* target) {
  LinkReparseData data;
  if (reparse_data.size() < sizeof data) return Status::Error(path, "its link data is damaged");
  std::memcpy(&data, reparse_data.data(), sizeof data);
  if (!IsLinkTag(data.tag)) return Status::Error(path, "is not a symbolic link");
  // A symbolic link's names follow a flags field that a junction does not have.
  std::size_t names = sizeof data + (data.tag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
  bool printable = data.print_length > 0;
  std::size_t offset = names + (printable ? data.print_offset : data.substitute_offset);
  std::size_t length = printable ? data.print_length : data.substitute_length;
  if (offset + length > reparse_data.size()) {
    return Status::Error(path, "its link data is damaged");
  }
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), reparse_data.data() + offset, name.size() * sizeof(wchar_t));
  *target = Narrow(name);
  // A relative target as archives hold it and CreateSymlink takes it: '/' between components.
  if (RootLength(*target) == 0 && !target->starts_with('\\')) {
    // For example ..\lib\run.bat becomes ../lib/run.bat.
    std::replace(target->begin(), target->end(), '\\', '/');
  }
  return Status();
}

}  // namespace orvane::platform

namespace orvane::platform {
namespace {

// One transfer at `offset`: ReadFile or WriteFile with the position in an OVERLAPPED.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Each ReadFile or WriteFile moves at most this much, which keeps the count within a DWORD.
constexpr std::size_t kLargestTransfer = 1u << 30;

// The native API's classes for renames and removals that take effect at once (Windows 10 1607),
// which the headers do not name yet.
constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);

// The native call itself: the Win32 wrapper of some systems rewrites a relative name.
NTSTATUS SetInformation(HANDLE handle, void* info, ULONG size, FILE_INFORMATION_CLASS type) {
  IO_STATUS_BLOCK io;
  return NtSetInformationFile(handle, &io, info, size, type);
}

// True when the system does not know the newer form of a request, or not that flag.
bool NewerFormUnknown(NTSTATUS status) {
  return status == static_cast<NTSTATUS>(0xC0000003) ||  // STATUS_INVALID_INFO_CLASS
         status == static_cast<NTSTATUS>(0xC0000002) ||  // STATUS_NOT_IMPLEMENTED
         status == static_cast<NTSTATUS>(0xC000000D) ||  // STATUS_INVALID_PARAMETER
         status == static_cast<NTSTATUS>(0xC00000BB);    // STATUS_NOT_SUPPORTED
}

}  // namespace

std::wstring NativePath(const std::string& path) {
  std::wstring system = SystemPath(path);
  if (system.starts_with(LR"(\\?\)")) system[1] = L'?';
  return system;
}

// Renames the open entry to `name`, relative to the `folder` handle. With `replace` it asks to
// replace with POSIX semantics; a system that rejects that gets FileRenameInformation with the
// same choice.
Status RenameOpenEntry(HANDLE entry, HANDLE folder, const std::wstring& name, bool replace,
                       const std::string& shown) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  info->Flags = replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS : 0;
  auto size = static_cast<ULONG>(buffer.size());
  NTSTATUS status = SetInformation(entry, info, size, kFileRenameInformationEx);
  if (NewerFormUnknown(status)) {
    // Flags and ReplaceIfExists share storage; zeroing Flags clears the bytes the one-byte flag
    // leaves.
    info->Flags = 0;
    info->ReplaceIfExists = replace;  // the older form: the same field as a flag
    status = SetInformation(entry, info, size, FileRenameInformation);
  }
  if (!NT_SUCCESS(status)) return NativeError(shown, status);
  return Status();
}

// Removes the name at once with POSIX semantics even while other handles are open; the older form
// only marks the entry for removal when its last handle closes.
Status DeleteOpenEntry(HANDLE handle, const std::string& shown) {
  FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE |
                               FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  NTSTATUS status = SetInformation(handle, &now, sizeof now, kFileDispositionInformationEx);
  if (NewerFormUnknown(status)) {
    FILE_DISPOSITION_INFO pending{TRUE};
    status = SetInformation(handle, &pending, sizeof pending, FileDispositionInformation);
  }
  if (!NT_SUCCESS(status)) return NativeError(shown, status);
  return Status();
}

// True for the built-in Administrators group, LocalSystem, or the user of this process's token;
// false when the token cannot be read.
bool IsCurrentUserOrAdministrator(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool known = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  return known && EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// Sets or clears only the read-only attribute, reporting the earlier state through `was_read_only`
// when it is not null; nothing is written when it already matches.
Status SetReadOnly(HANDLE handle, bool read_only, const std::string& shown, bool* was_read_only) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return WindowsError(shown, GetLastError());
  }
  bool was = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (was_read_only != nullptr) *was_read_only = was;
  if (was == read_only) return Status();
  // As `was` differs from `read_only` here, flipping the bit always moves toward it; a file whose
  // only attribute was read-only ends at 0.
  basic.FileAttributes ^= FILE_ATTRIBUTE_READONLY;
  // No attribute at all reads as "leave them as they are".
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
    return WindowsError(shown, GetLastError());
  }
  return Status();
}

// Reads exactly `size` bytes, in pieces when the system returns fewer; each piece names its offset
// in an OVERLAPPED, so the handle's position does not matter.
Status ReadExactlyAt(HANDLE handle, std::uint64_t offset, void* buffer, std::size_t size,
                     const std::string& path) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    OVERLAPPED position = At(offset);
    DWORD got = 0;
    DWORD chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (!ReadFile(handle, bytes, chunk, &got, &position)) {
      DWORD error = GetLastError();
      // The end shows either as ERROR_HANDLE_EOF or as a read of 0 bytes; both give the same
      // error.
      if (error == ERROR_HANDLE_EOF) return Status::Error(path, "unexpected end of file");
      return WindowsError(path, error);
    }
    if (got == 0) return Status::Error(path, "unexpected end of file");
    bytes += got;
    size -= got;
    offset += got;
  }
  return Status();
}

Status WriteAllAt(HANDLE handle, std::uint64_t offset, const void* data, std::size_t size,
                  const std::string& path) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED position = At(offset);
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (!WriteFile(handle, bytes, chunk, &written, &position)) {
      return WindowsError(path, GetLastError());
    }
    bytes += written;
    size -= written;
    offset += written;
  }
  return Status();
}

}  // namespace orvane::platform

namespace orvane::platform {
namespace {

// `argument` as CommandLineToArgvW and the C run time split it again: in double quotes when it
// holds blanks or quotes or is empty, a quote escaped with a backslash, and backslashes doubled
// where they come before a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote; others go as they
    // are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

// The program name goes in plain double quotes without escapes, as the run time reads the first
// word up to the next quote; the rest go through QuoteArgument, one blank apart.
std::wstring CommandLine(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += L' ';
    line += i == 0 ? L"\"" + Widen(arguments[0]) + L"\"" : QuoteArgument(Widen(arguments[i]));
  }
  return line;
}

// This process's variables minus any whose name matches a change, ignoring case, then each change
// as NAME=VALUE; each entry ends in a zero and the block in one more.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::wstring_view text = entry;
    bool replaced = false;
    for (const auto& [name, value] : changes) {
      std::wstring wide = Widen(name);
      // The name must be followed by '=', so a change to PATH leaves PATHEXT alone.
      replaced = replaced || (text.size() > wide.size() && text[wide.size()] == L'=' &&
                              _wcsnicmp(entry, wide.c_str(), wide.size()) == 0);
    }
    if (!replaced) block.append(text) += L'\0';
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) block.append(Widen(name + "=" + value)) += L'\0';
  return block += L'\0';
}

bool HasConsole() {
  // With room for one process: nonzero (the count) whenever a console is attached.
  DWORD process = 0;
  return GetConsoleProcessList(&process, 1) != 0;
}

}  // namespace orvane::platform
