/*
 * Collects protected folders on Windows from known shell folders by ID, each absolute PATH entry,
 * and every profile path in the registry's ProfileList, then adds the current user's home. Wide
 * strings are converted with Narrow. A source or entry that fails is skipped without an error, so
 * the list holds whatever could be read.
 */
#include <shlobj.h>

#include <cstdlib>

#include "platform/system_folders.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// The system's folders, the folders programs are installed in, the folder that holds the users'
// profiles, and the current user's own folders (drive roots are refused as roots).
const KNOWNFOLDERID* const kKnownFolders[] = {
    &FOLDERID_Windows,
    &FOLDERID_System,
    &FOLDERID_SystemX86,
    &FOLDERID_ProgramFiles,
    &FOLDERID_ProgramFilesX86,
    &FOLDERID_ProgramFilesX64,
    &FOLDERID_ProgramFilesCommon,
    &FOLDERID_ProgramFilesCommonX86,
    &FOLDERID_ProgramData,
    &FOLDERID_UserProfiles,
    &FOLDERID_Public,
    &FOLDERID_Profile,
    &FOLDERID_Desktop,
    &FOLDERID_Documents,
    &FOLDERID_Downloads,
    &FOLDERID_Music,
    &FOLDERID_Pictures,
    &FOLDERID_Videos,
    &FOLDERID_RoamingAppData,
    &FOLDERID_LocalAppData,
    &FOLDERID_UserProgramFiles,
    &FOLDERID_StartMenu,
    &FOLDERID_Programs,
    &FOLDERID_CommonStartMenu,
    &FOLDERID_CommonPrograms,
    &FOLDERID_Startup,
};

void AddKnownFolders(std::vector<std::string>* folders) {
  for (const KNOWNFOLDERID* id : kKnownFolders) {
    wchar_t* path = nullptr;
    // KF_FLAG_DONT_VERIFY returns the path even when the folder does not exist yet, so a folder
    // created later is still covered.
    if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
      folders->push_back(Narrow(path));
    }
    // Freed on failure too: the shell function may allocate even when it fails, and CoTaskMemFree
    // accepts a null pointer.
    CoTaskMemFree(path);
  }
}

void AddSearchPath(std::vector<std::string>* folders) {
  // A null buffer asks for the needed size, which counts the terminating null.
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return;
  std::wstring path(size, L'\0');
  // On success the second call returns the length without the null, so the resize drops it.
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::string_view rest;
  std::string text = Narrow(path);
  rest = text;
  // Split as on POSIX, but on semicolons, the separator Windows uses.
  while (!rest.empty()) {
    std::size_t semicolon = rest.find(';');
    std::string_view entry = rest.substr(0, semicolon);
    if (IsAbsolutePath(entry)) folders->emplace_back(entry);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
  }
}

// The profile folder of every user the machine knows, from the registry's list of profiles.
void AddProfiles(std::vector<std::string>* folders) {
  HKEY profiles;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    LR"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList)", 0, KEY_READ,
                    &profiles) != ERROR_SUCCESS) {
    return;
  }
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The size is reset on each turn because RegEnumKeyExW writes the length of the name it read
    // back into it.
    DWORD name_size = std::size(name);
    if (RegEnumKeyExW(profiles, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    // RegGetValueW counts in bytes, hence sizeof rather than a count of characters. A path longer
    // than the buffer makes the call fail, and that profile is skipped.
    wchar_t folder[MAX_PATH * 4];
    DWORD folder_size = sizeof folder;
    if (RegGetValueW(profiles, name, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ,
                     nullptr, folder, &folder_size) == ERROR_SUCCESS) {
      folders->push_back(Narrow(folder));  // RegGetValueW expands %SystemDrive% and the like
    }
  }
  RegCloseKey(profiles);
}

}  // namespace

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> folders;
  AddKnownFolders(&folders);
  AddSearchPath(&folders);
  AddProfiles(&folders);
  if (std::string home = HomeDirectory(); !home.empty()) folders.push_back(home);
  return folders;
}

// A folder directly under a drive root, such as C:\Tools, may belong to the user, so only the
// listed folders are protected.
bool TopLevelFoldersBelongToTheSystem() { return false; }

}  // namespace orvane::platform
