/*
 * Keeps the user's Start menu shortcuts in the Programs folder, with a hidden record and icon for
 * each id beside them, and reads a program's own name and icon from its resources. AddMenuEntry
 * removes any old entry of the id, copies an ico icon as a hidden file, and saves a shortcut under
 * a name no other shortcut has. It then writes the hidden record that names that shortcut.
 * RemoveMenuEntry reads that record back to find the shortcut to delete, and removes the record
 * last. The resource readers load the program only as data.
 */
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/filesystem.h"
#include "platform/menu_entries.h"
#include "platform/readable_file.h"
#include "platform/replacement_file.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// The icon file's layout, as the resources of a program hold it apart: a directory of images
// (GRPICONDIRENTRY in the program, ICONDIRENTRY with the image's offset in a file), then the
// images one after the other.
#pragma pack(push, 2)
struct IconDirectory {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
// The 2-byte packing matches the resource layout, in which each 14-byte entry follows the 6-byte
// header without padding; here the image is named by its RT_ICON id, not by an offset.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;  // of the RT_ICON resource
};
// The same image as an icon file lists it: 16 bytes, with the image's offset from the start of the
// file in place of the resource id.
struct FileIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  DWORD offset;
};
#pragma pack(pop)

Status ProgramsFolder(std::string* folder) {
  wchar_t* path = nullptr;
  // KF_FLAG_CREATE makes the folder when it is missing; the path is freed whether or not the call
  // succeeded.
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &path);
  if (SUCCEEDED(result)) *folder = Narrow(path);
  CoTaskMemFree(path);
  if (FAILED(result)) return WindowsError("the Start menu's Programs folder", result & 0xffff);
  return Status();
}

// `name` made fit to be a file name: reserved characters become '_'.
std::string FitFileName(const std::string& name) {
  std::string fit;
  // Control characters and the reserved characters become '_', and trailing dots and spaces go:
  // "Tool: A/B." gives "Tool_ A_B".
  for (char c : name)
    fit += std::strchr("<>:\"/\\|?*", c) != nullptr || (c > 0 && c < ' ') ? '_' : c;
  while (!fit.empty() && (fit.back() == '.' || fit.back() == ' ')) fit.pop_back();
  return CheckFileName(fit).ok() ? fit : "Orvane package";
}

// A shortcut name in `folder` that no other shortcut has: "NAME.lnk", else "NAME (2).lnk", ...
// Two packages of one application each keep an entry of their own.
std::string FreeShortcutName(const std::string& folder, const std::string& name) {
  const std::string fit = FitFileName(name);
  std::string candidate = fit + ".lnk";
  // Example: with Tool.lnk and Tool (2).lnk present, the loop stops at Tool (3).lnk.
  for (int n = 2; Exists(JoinPath(folder, candidate)); ++n) {
    candidate = fit + " (" + std::to_string(n) + ").lnk";
  }
  return candidate;
}

Status Hide(const std::string& path) {
  if (SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_HIDDEN)) return Status();
  return WindowsError(path, GetLastError());
}

Status RemoveFileIfThere(const std::string& path, bool* removed) {
  if (DeleteFileW(SystemPath(path).c_str())) {
    *removed = true;
    return Status();
  }
  DWORD error = GetLastError();
  // A missing file or folder is no error, and *removed stays as it was.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status();
  return WindowsError(path, error);
}

Status WriteHiddenFile(const std::string& path, const std::string& contents) {
  // A hidden file cannot be replaced by a rename over it: it goes first.
  bool removed = false;
  Status status = RemoveFileIfThere(path, &removed);
  if (status.ok()) status = ReplaceFileContents(path, contents);
  if (status.ok()) status = Hide(path);
  return status;
}

Status SaveShortcut(const MenuEntry& entry, const std::string& icon, const std::string& file) {
  // Even when initialising fails, as on a thread already in another apartment mode, the shortcut
  // is still tried; CoUninitialize runs only to balance a successful call.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool initialized = SUCCEEDED(result);
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  std::wstring arguments;
  for (const std::string& argument : entry.arguments) {
    // Each argument is wrapped in double quotes and set off by a space: a and b c give "a" "b c".
    arguments += (arguments.empty() ? L"\"" : L" \"") + Widen(argument) + L"\"";
  }
  result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            reinterpret_cast<void**>(&link));
  // Each step runs only when all before it succeeded, so result holds the first failure.
  if (SUCCEEDED(result)) result = link->SetPath(Widen(entry.program).c_str());
  if (SUCCEEDED(result)) result = link->SetArguments(arguments.c_str());
  if (SUCCEEDED(result)) result = link->SetDescription(Widen(entry.comment).c_str());
  if (SUCCEEDED(result)) result = link->SetIconLocation(Widen(icon).c_str(), 0);
  if (SUCCEEDED(result)) {
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  }
  if (SUCCEEDED(result)) result = persist->Save(Widen(file).c_str(), TRUE);
  if (persist != nullptr) persist->Release();
  if (link != nullptr) link->Release();
  if (initialized) CoUninitialize();
  if (FAILED(result)) return WindowsError(file, result & 0xffff);
  return Status();
}

}  // namespace

Status AddMenuEntry(const MenuEntry& entry, std::string* made) {
  std::string folder;
  if (Status status = ProgramsFolder(&folder); !status.ok()) return status;
  bool removed = false;
  // The old entry of the id goes first, which also frees its shortcut's name for FreeShortcutName
  // below.
  if (Status status = RemoveMenuEntry(entry.id, &removed); !status.ok()) return status;
  // Shortcuts show icon files, and the icons inside programs; anything else shows the
  // launcher's own.
  std::string icon = entry.program;
  // Named by the id so that RemoveMenuEntry finds it; on failure below it is removed even when no
  // icon was written.
  std::string kept_icon = JoinPath(folder, entry.id + ".ico");
  // Only an ico picture is copied; any other kind leaves icon as the program itself, so the
  // shortcut shows the icon inside the program.
  if (entry.icon.extension == "ico") {
    std::string contents;
    Status status = ReadWholeFile(entry.icon.file, &contents);
    if (status.ok()) status = WriteHiddenFile(kept_icon, contents);
    if (!status.ok()) return status;
    icon = kept_icon;
  }
  const std::string name = FreeShortcutName(folder, entry.name);
  const std::string shortcut = JoinPath(folder, name);
  Status status = SaveShortcut(entry, icon, shortcut);
  // The record holding the shortcut's file name is written only once the shortcut exists;
  // RemoveMenuEntry relies on it to find the shortcut.
  if (status.ok()) status = WriteHiddenFile(JoinPath(folder, entry.id + ".entry"), name);
  if (!status.ok()) {
    (void)RemoveFileIfThere(shortcut, &removed);
    (void)RemoveFileIfThere(kept_icon, &removed);
    return status;
  }
  *made = shortcut;
  return Status();
}

Status RemoveMenuEntry(const std::string& id, bool* removed) {
  *removed = false;
  std::string folder;
  if (Status status = ProgramsFolder(&folder); !status.ok()) return status;
  const std::string record = JoinPath(folder, id + ".entry");
  std::string shortcut;
  // No record means no entry, so there is nothing to remove; at most MaxPathBytes() of the record
  // are read.
  if (Status status = ReadFileStart(record, MaxPathBytes(), &shortcut); !status.ok()) {
    return status.kind() == ErrorKind::kNotFound ? Status() : status;
  }
  // Only a shortcut in this very folder, as AddMenuEntry names them.
  if (CheckFileName(shortcut).ok() && shortcut.ends_with(".lnk")) {
    if (Status status = RemoveFileIfThere(JoinPath(folder, shortcut), removed); !status.ok()) {
      return status;
    }
  }
  // The icon and the record are removed even when the record named no acceptable shortcut.
  if (Status status = RemoveFileIfThere(JoinPath(folder, id + ".ico"), removed); !status.ok()) {
    return status;
  }
  return RemoveFileIfThere(record, removed);
}

std::string DeclaredProgramName(const std::string& program) {
  const std::wstring path = SystemPath(program);
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource, and the name is then empty.
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return "";
  struct Translation {
    WORD language, code_page;
  }* translations = nullptr;
  UINT length = 0;
  // Only the first language and code page pair is used; length counts bytes, so a shorter block
  // holds no pair.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return "";
  }
  for (const wchar_t* key : {L"FileDescription", L"ProductName"}) {
    wchar_t query[64];
    // Example: language 0x0409 with code page 0x04b0 gives
    // \StringFileInfo\040904b0\FileDescription.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
             translations->code_page, key);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) &&
        length > 1 && value[0] != L'\0') {
      return Narrow(value);
    }
  }
  return "";
}

Status ExtractProgramIcon(const std::string& program, const std::string& icon_file,
                          MenuIcon* icon) {
  // Loaded only as a data file and image resource, so none of the program's code runs.
  HMODULE module = LoadLibraryExW(SystemPath(program).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return WindowsError(program, GetLastError());
  LPWSTR group_name = nullptr;
  // The callback stores the first group's name and returns FALSE to stop there; a string name is
  // copied because it is used after the enumeration ends.
  EnumResourceNamesW(
      module, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
        *reinterpret_cast<LPWSTR*>(found) =
            IS_INTRESOURCE(name) ? name : _wcsdup(name);  // the first group only
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&group_name));
  std::string contents;
  HRSRC group = group_name != nullptr ? FindResourceW(module, group_name, RT_GROUP_ICON) : nullptr;
  const auto* directory =
      group != nullptr
          ? static_cast<const IconDirectory*>(LockResource(LoadResource(module, group)))
          : nullptr;
  if (directory != nullptr && directory->count > 0) {
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(directory + 1);
    IconDirectory header = {0, 1, directory->count};
    contents.assign(reinterpret_cast<const char*>(&header), sizeof header);
    std::string images;
    // The image data starts after the header and all file entries: with 3 images, at 6 + 3 * 16 =
    // 54 bytes.
    DWORD offset = sizeof header + directory->count * sizeof(FileIconEntry);
    for (WORD i = 0; i < directory->count; ++i) {
      HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
      const void* bytes = image != nullptr ? LockResource(LoadResource(module, image)) : nullptr;
      DWORD size = image != nullptr ? SizeofResource(module, image) : 0;
      if (bytes == nullptr) {  // a group that names an image it lacks is no icon
        images.clear();
        contents.clear();
        break;
      }
      // Takes the group's dimensions, the true resource size instead of the group's byte count,
      // and the offset where its image will sit: for three images, 54 for the first, then 54 plus
      // the sizes of those before it.
      FileIconEntry entry = {entries[i].width,
                             entries[i].height,
                             entries[i].colours,
                             0,
                             entries[i].planes,
                             entries[i].bit_count,
                             size,
                             offset + static_cast<DWORD>(images.size())};
      contents.append(reinterpret_cast<const char*>(&entry), sizeof entry);
      images.append(static_cast<const char*>(bytes), size);
    }
    // The images follow the directory only when every one of them was found.
    if (!contents.empty()) contents += images;
  }
  // Only a copied string name is freed; an integer id holds no memory.
  if (group_name != nullptr && !IS_INTRESOURCE(group_name)) free(group_name);
  FreeLibrary(module);
  if (contents.empty()) {
    return Status::Error(program, "carries no icon", ErrorKind::kNotFound);
  }
  // The icon file is written only after the module is released; a size of 0 marks the icon as one
  // that scales.
  if (Status status = ReplaceFileContents(icon_file, contents); !status.ok()) return status;
  *icon = {.file = icon_file, .extension = "ico", .size = 0};
  return Status();
}

}  // namespace orvane::platform
