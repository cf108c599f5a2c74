/*
 * Collects protected folders on POSIX from three sources in turn. These are a fixed list of
 * standard hierarchy folders, each absolute entry of PATH, and the home folder of every account in
 * the password database plus the current user's. Duplicates are kept, and no path is resolved or
 * checked for existence.
 */
#include <pwd.h>

#include <cstdlib>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/system_folders.h"

namespace orvane::platform {
namespace {

// The standard folders of the file system hierarchy below the top level.
constexpr const char* kStandardFolders[] = {
    "/usr/bin",
    "/usr/sbin",
    "/usr/lib",
    "/usr/lib32",
    "/usr/lib64",
    "/usr/libx32",
    "/usr/libexec",
    "/usr/include",
    "/usr/share",
    "/usr/src",
    "/usr/games",
    "/usr/local",
    "/usr/local/bin",
    "/usr/local/sbin",
    "/usr/local/lib",
    "/usr/local/include",
    "/usr/local/share",
    "/usr/local/src",
    "/usr/local/etc",
    "/usr/local/games",
    "/usr/local/libexec",
    "/usr/local/man",
    "/usr/share/doc",
    "/usr/share/man",
    "/usr/share/applications",
    "/usr/share/icons",
    "/var/backups",
    "/var/cache",
    "/var/lib",
    "/var/local",
    "/var/lock",
    "/var/log",
    "/var/mail",
    "/var/opt",
    "/var/run",
    "/var/spool",
    "/var/tmp",
    "/var/www",
    "/etc/opt",
    "/etc/skel",
    "/run/user",
    "/run/lock",
    "/media/cdrom",
};

// Only absolute entries are kept: for "/usr/bin:bin" the list gains /usr/bin alone.
void AddSearchPath(std::vector<std::string>* folders) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (IsAbsolutePath(entry)) folders->emplace_back(entry);
    // With no colon left, the rest becomes empty, which ends the loop after the last entry.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
}

void AddHomeFolders(std::vector<std::string>* folders) {
  // setpwent rewinds the database so the walk starts at the first entry even if it was read
  // before.
  setpwent();
  while (const passwd* entry = getpwent()) {
    if (entry->pw_dir != nullptr && IsAbsolutePath(entry->pw_dir)) {
      folders->emplace_back(entry->pw_dir);
    }
  }
  endpwent();
  // The current user's home is added as well, even if the walk already listed it.
  if (std::string home = HomeDirectory(); !home.empty()) folders->push_back(home);
}

}  // namespace

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> folders(std::begin(kStandardFolders), std::end(kStandardFolders));
  AddSearchPath(&folders);
  AddHomeFolders(&folders);
  return folders;
}

// Every top-level folder belongs to the system here, so callers can refuse them without a list.
bool TopLevelFoldersBelongToTheSystem() { return true; }

}  // namespace orvane::platform
