#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/filesystem.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` itself (a link or junction is not followed) to read its attributes.
HANDLE OpenEntry(const std::string& path, DWORD access, DWORD share) {
  return CreateFileW(SystemPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Calls `visit` with the name and attributes of every entry in the folder at `path`, but "."
// and "..".
Status ForEachEntry(const std::string& path,
                    const std::function<Status(const std::string&, DWORD attributes)>& visit) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((SystemPath(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  Status status;
  do {
    std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") status = visit(Narrow(name), found.dwFileAttributes);
  } while (status.ok() && FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  if (status.ok() && error != ERROR_NO_MORE_FILES) return WindowsError(path, error);
  return status;
}

Status RemoveFileEntry(const std::string& path, DWORD attributes) {
  std::wstring wide = SystemPath(path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!DeleteFileW(wide.c_str())) return WindowsError(path, GetLastError());
  return Status();
}

bool IsFolderItself(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The files below the folder at `path`: every entry but folders, links not followed.
std::uint64_t CountFiles(const std::string& path) {
  std::uint64_t count = 0;
  ForEachEntry(path, [&](const std::string& name, DWORD attributes) {
    count += IsFolderItself(attributes) ? CountFiles(path + "\\" + name) : 1;
    return Status();
  });
  return count;
}

// Reports each file removed from a tree, when progress is asked for.
class RemovalProgress {
 public:
  explicit RemovalProgress(const std::function<void(const WorkCounts&)>& progress)
      : progress_(progress) {}

  // Counts the files below the tree's top folder, once it is known to be one.
  void CountOnce(const std::string& top) {
    if (!progress_ || counted_) return;
    counted_ = true;
    counts_.files_total = CountFiles(top);
    progress_(counts_);
  }

  void FileRemoved() {
    if (!progress_) return;
    ++counts_.files_done;
    // Files added meanwhile are counted as they go.
    counts_.files_total = std::max(counts_.files_total, counts_.files_done);
    progress_(counts_);
  }

 private:
  const std::function<void(const WorkCounts&)>& progress_;
  bool counted_ = false;
  WorkCounts counts_;
};

// Removes the folder at `path` and everything in it. It is held open while its entries go, so
// that nobody can move it or put a link in its place meanwhile; a link or junction inside is
// removed itself, never followed.
Status RemoveFolder(const std::string& path, RemovalProgress* progress) {
  HANDLE folder =
      OpenEntry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (folder == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  FileInfo info;
  Status status = InfoFromHandle(folder, path, &info);
  if (status.ok() && info.kind == EntryKind::kSymlink) {
    status = Status::Error(path, "is a symbolic link, not a folder");
  } else if (status.ok() && info.kind != EntryKind::kDirectory) {
    status = WindowsError(path, ERROR_DIRECTORY);
  }
  // A read-only folder cannot be removed (and under Wine not emptied) as it stands.
  if (status.ok()) status = SetReadOnly(folder, false, path);
  if (status.ok()) {
    progress->CountOnce(path);
    status = ForEachEntry(path, [&](const std::string& name, DWORD attributes) {
      std::string child = path + "\\" + name;
      if (IsFolderItself(attributes)) return RemoveFolder(child, progress);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A junction or a link to a folder: RemoveDirectoryW takes the link, not its target.
        if (!RemoveDirectoryW(SystemPath(child).c_str()))
          return WindowsError(child, GetLastError());
      } else if (Status removed = RemoveFileEntry(child, attributes); !removed.ok()) {
        return removed;
      }
      progress->FileRemoved();
      return Status();
    });
  }
  CloseHandle(folder);
  if (status.ok() && !RemoveDirectoryW(SystemPath(path).c_str())) {
    status = WindowsError(path, GetLastError());
  }
  return status;
}

// Whether the link or junction at `path` is a volume mounted on a folder: a junction whose
// target names a volume (\??\Volume{...}\) rather than a folder.
bool IsVolumeMountPoint(const std::string& path) {
  HANDLE handle = OpenEntry(path, 0, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::string target;
  bool volume = ReadLinkTarget(handle, path, &target).ok() && target.starts_with(R"(\??\Volume{)");
  CloseHandle(handle);
  return volume;
}

Status Walk(const std::string& root, const std::string& prefix,
            const std::function<Status(const TreeEntry&)>& visit) {
  std::vector<std::string> names;
  std::string folder = prefix.empty() ? root : root + "/" + prefix;
  if (Status status = ListFolderNames(folder, &names); !status.ok()) return status;
  for (const std::string& name : names) {
    TreeEntry entry;
    entry.relative_path = prefix.empty() ? name : prefix + "/" + name;
    std::string path = root + "/" + entry.relative_path;
    if (Status status = GetFileInfo(path, &entry.info); !status.ok()) return status;
    // A link is never entered; only a volume's mount point is told apart from the others.
    entry.mount_point = entry.info.kind == EntryKind::kSymlink && IsVolumeMountPoint(path);
    if (Status status = visit(entry); !status.ok()) return status;
    if (entry.info.kind == EntryKind::kDirectory) {
      if (Status status = Walk(root, entry.relative_path, visit); !status.ok()) return status;
    }
  }
  return Status();
}

// The path of the file open as `handle` as the system names it, every link resolved.
Status FinalPath(HANDLE handle, const std::string& shown, std::wstring* path) {
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  std::wstring buffer(size, L'\0');
  if (size == 0 || (size = GetFinalPathNameByHandleW(handle, buffer.data(), size, flags)) == 0) {
    return WindowsError(shown, GetLastError());
  }
  buffer.resize(size);
  if (buffer.starts_with(LR"(\\?\UNC\)")) {
    buffer = LR"(\\)" + buffer.substr(8);
  } else if (buffer.starts_with(LR"(\\?\)")) {
    buffer = buffer.substr(4);
  }
  *path = buffer;
  return Status();
}

constexpr std::string_view kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::string_view kNumberedDeviceNames[] = {"COM", "LPT"};

bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));  // "nul.txt" names the device too
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (std::string_view device : kDeviceNames) {
    if (base == device) return true;
  }
  for (std::string_view device : kNumberedDeviceNames) {
    if (base.size() == 4 && base.starts_with(device) && base[3] >= '0' && base[3] <= '9') {
      return true;
    }
  }
  return false;
}

}  // namespace

Status CheckFileName(std::string_view name) {
  // The native calls take a '\\' as a separator (through whatever link the part before it is),
  // a ':' as the start of a file's hidden data stream, and names that the Windows calls refuse or
  // turn into another (devices such as "NUL", a trailing dot or blank) as they stand.
  const std::string shown(name);
  if (name.empty() || name == "." || name == "..") return Status::Error(shown, "is no file name");
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      return Status::Error(shown, "holds a character that Windows does not allow in a name");
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    return Status::Error(shown, "ends in a dot or a blank, which Windows drops from a name");
  }
  if (IsDeviceName(name)) return Status::Error(shown, "is the name of a Windows device");
  return Status();
}

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t RootLength(std::string_view path) {
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) {
    return 3;
  }
  // "\\server\share\": the root ends after the share's name.
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    std::size_t server_end = path.find_first_of("/\\", 2);
    if (server_end == std::string_view::npos || server_end == 2) return 0;
    std::size_t share_end = path.find_first_of("/\\", server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end + 1;
  }
  return 0;
}

std::size_t MaxPathBytes() { return 32767 * 3; }

bool IsAbsolutePath(std::string_view path) { return RootLength(path) > 0; }

std::string ComparablePath(std::string_view path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // The file system's own rule: each letter compared in upper case, as NTFS does.
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide);
}

Status CanonicalPath(const std::string& path, std::string* canonical) {
  // The longest part that exists is resolved by the system; the rest is appended as it stands.
  std::string existing = Narrow(FullPath(path));
  std::string missing;
  HANDLE handle = INVALID_HANDLE_VALUE;
  while (true) {
    handle = CreateFileW(SystemPath(existing).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    std::size_t root = RootLength(existing);
    std::size_t cut = existing.find_last_of('\\');
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ||
        existing.size() <= root || cut == std::string::npos) {
      return WindowsError(path, error);
    }
    missing = existing.substr(cut + 1) + (missing.empty() ? "" : "\\" + missing);
    existing.resize(std::max(cut, root));  // "C:\\x" leaves "C:\\"
  }
  std::wstring resolved;
  Status status = FinalPath(handle, path, &resolved);
  CloseHandle(handle);
  if (!status.ok()) return status;
  std::string text = Narrow(resolved);
  if (!missing.empty()) {
    if (!IsPathSeparator(text.back())) text += '\\';
    text += missing;
  }
  while (text.size() > RootLength(text) && IsPathSeparator(text.back())) text.pop_back();
  *canonical = text;
  return Status();
}

std::string HomeDirectory() {
  wchar_t* folder = nullptr;
  std::string home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) home = Narrow(folder);
  CoTaskMemFree(folder);
  return home;
}

Status CurrentDirectory(std::string* dir) {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  size = GetCurrentDirectoryW(size, buffer.data());
  if (size == 0) return WindowsError(".", GetLastError());
  buffer.resize(size);
  *dir = Narrow(buffer);
  return Status();
}

Status CheckOwnedByUser(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetNamedSecurityInfoW(SystemPath(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return WindowsError(path, error);
  std::unique_ptr<void, decltype(&LocalFree)> keep(descriptor, &LocalFree);
  if (IsCurrentUserOrAdministrator(owner)) return Status();
  return Status::Error(path, "it belongs to another user", ErrorKind::kPermission);
}

Status CheckCanEnter(const std::string& folder) {
  HANDLE handle =
      CreateFileW(SystemPath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(folder, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  bool is_folder = GetFileInformationByHandle(handle, &info) &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  if (!is_folder) return WindowsError(folder, ERROR_DIRECTORY);
  return Status();
}

EntryKind GetEntryKind(const std::string& path) {
  FileInfo info;
  if (path.empty() || !GetFileInfo(path, &info).ok()) return EntryKind::kNone;
  return info.kind;
}

std::uint32_t ModeToRecord(EntryKind kind, std::uint32_t recorded, std::uint32_t on_disk) {
  if (kind == EntryKind::kDirectory) return recorded;  // nothing of it is kept here
  if (kind != EntryKind::kFile) return on_disk;
  bool writable = (on_disk & 0200) != 0;
  if (writable == ((recorded & 0200) != 0)) return recorded;
  return writable ? recorded | 0200 : recorded & ~0222u;
}

void FileSystemNow(std::int64_t* seconds, std::int32_t* nanoseconds) {
  // The coarse clock is the one that stamps files; the precise one can run ahead of it. A change
  // made just before the call may bear the clock's current value: the next one is taken.
  FILETIME before;
  FILETIME now;
  GetSystemTimeAsFileTime(&before);
  do {
    Sleep(1);
    GetSystemTimeAsFileTime(&now);
  } while (now.dwLowDateTime == before.dwLowDateTime &&
           now.dwHighDateTime == before.dwHighDateTime);
  FromFileTime(std::int64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime, seconds, nanoseconds);
}

Status GetFileInfo(const std::string& path, FileInfo* info) {
  HANDLE handle = OpenEntry(path, FILE_READ_ATTRIBUTES, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(path, GetLastError());
  Status status = InfoFromHandle(handle, path, info);
  CloseHandle(handle);
  return status;
}

Status ListFolderNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  Status status = ForEachEntry(path, [&](const std::string& name, DWORD) {
    names->push_back(name);
    return Status();
  });
  std::sort(names->begin(), names->end());
  return status;
}

Status MakeFolder(const std::string& path) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr)) return Status();
  DWORD error = GetLastError();
  // A file where a parent folder should be is no missing folder.
  std::size_t cut = path.find_last_of("/\\");
  if (error == ERROR_PATH_NOT_FOUND && cut != std::string::npos &&
      GetEntryKind(path.substr(0, cut)) == EntryKind::kFile) {
    error = ERROR_DIRECTORY;
  }
  return WindowsError(path, error);
}

// The user's temporary folder is inside the profile, where only the user (and the administrators)
// may enter; the new folder inherits that.
Status MakePrivateTemporaryFolder(std::string* path) {
  wchar_t base[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) return WindowsError("the temporary folder", GetLastError());
  std::string root = Narrow(std::wstring_view(base, length));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = JoinPath(root.substr(0, root.size() - 1),
                                  "orvane-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(GetTickCount64() + attempt));
    Status status = MakeFolder(folder);
    if (status.kind() == ErrorKind::kExists) continue;
    if (status.ok()) *path = folder;
    return status;
  }
  return Status::Error(root, "no new folder could be made there", ErrorKind::kExists);
}

Status RemoveTree(const std::string& path, const std::function<void(const WorkCounts&)>& progress) {
  RemovalProgress removal(progress);
  return RemoveFolder(path, &removal);
}

Status WalkTree(const std::string& root, const std::function<Status(const TreeEntry&)>& visit) {
  return Walk(root, "", visit);
}

}  // namespace orvane::platform
