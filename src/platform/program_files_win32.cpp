#include <aclapi.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/program_files.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "." : path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
}

// The access rights that let a holder change a file or put another one in its place (for a
// folder: add, rename or remove its entries).
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// True for the current user and the accounts that administer the machine.
bool IsUserOrAdministrator(PSID sid, PSID user) {
  if (EqualSid(sid, user)) return true;
  for (WELL_KNOWN_SID_TYPE type :
       {WinBuiltinAdministratorsSid, WinLocalSystemSid, WinCreatorOwnerSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

// The current user's security identifier, kept in `buffer`.
PSID CurrentUser(std::vector<BYTE>* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer->resize(size);
  const bool ok = GetTokenInformation(token, TokenUser, buffer->data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid : nullptr;
}

// Why somebody else than the user and the administrators can change the file or folder open as
// `handle` (opened with READ_CONTROL); empty when nobody can.
Status WhyOthersCanChange(HANDLE handle, const std::string& path, PSID user, std::string* why) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &acl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return WindowsError(path, error);
  std::unique_ptr<void, decltype(&LocalFree)> keep(descriptor, &LocalFree);
  why->clear();
  if (!IsUserOrAdministrator(owner, user)) {
    *why = "belongs to another user";
  } else if (acl == nullptr) {
    *why = "is writable by every user";  // no access list: everybody may do everything
  } else {
    for (DWORD i = 0; i < acl->AceCount && why->empty(); ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(acl, i, reinterpret_cast<void**>(&header)) ||
          header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        continue;
      }
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      if ((ace->Mask & kChangeRights) != 0 &&
          !IsUserOrAdministrator(reinterpret_cast<PSID>(&ace->SidStart), user)) {
        *why = "is writable by other users";
      }
    }
  }
  return Status();
}

// Opens `path` for reading its data and security (a folder's list) and shares it for reading
// alone, so that nobody may change, replace or rename it while it is open; a folder may still
// take new entries.
OwnedHandle OpenHeld(const std::string& path, bool folder) {
  const DWORD share = FILE_SHARE_READ | (folder ? FILE_SHARE_WRITE : 0);
  return OwnedHandle(AsNative(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, share, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
}

}  // namespace

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

Status RunningProgramFolder(std::string* folder) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    if (length == 0) return WindowsError("the running program", GetLastError());
    if (length < buffer.size()) {
      buffer.resize(length);
      *folder = FolderOf(Narrow(buffer));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Status ProgramFile::Open(const std::string& path, ProgramFile* file) {
  ProgramFile opened;
  opened.path_ = path;
  opened.folder_ = OpenHeld(FolderOf(path), true);
  if (!opened.folder_.valid()) return WindowsError(path, GetLastError());
  opened.file_ = OpenHeld(path, false);
  if (!opened.file_.valid()) return WindowsError(path, GetLastError());
  FileInfo info;
  if (Status status = InfoFromHandle(AsHandle(opened.file_.get()), path, &info); !status.ok()) {
    return status;
  }
  if (info.kind != EntryKind::kFile) return Status::Error(path, "not a file");
  *file = std::move(opened);
  return Status();
}

Status ProgramFile::CheckTrusted() const {
  std::vector<BYTE> user_buffer;
  PSID user = CurrentUser(&user_buffer);
  if (user == nullptr) return WindowsError(path_, GetLastError());
  // Whoever may write to the folder that holds the file may put another file under its name.
  const struct {
    const OwnedHandle& handle;
    std::string name;
  } parts[] = {{folder_, "its folder " + FolderOf(path_)}, {file_, "it"}};
  for (const auto& part : parts) {
    std::string why;
    if (Status status = WhyOthersCanChange(AsHandle(part.handle.get()), path_, user, &why);
        !status.ok()) {
      return status;
    }
    if (!why.empty()) return Status::Error(path_, part.name + " " + why, ErrorKind::kPermission);
  }
  return Status();
}

Status ProgramFile::StartPath(std::string* start_path) const {
  FileInfo held, named;
  OwnedHandle now(
      AsNative(CreateFileW(SystemPath(path_).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!now.valid()) return WindowsError(path_, GetLastError());
  if (Status status = InfoFromHandle(AsHandle(file_.get()), path_, &held); !status.ok()) {
    return status;
  }
  if (Status status = InfoFromHandle(AsHandle(now.get()), path_, &named); !status.ok()) {
    return status;
  }
  if (held.device != named.device || held.inode != named.inode) {
    return Status::Error(path_, "the path now leads to another file than the one that was checked");
  }
  *start_path = path_;
  return Status();
}

}  // namespace orvane::platform
