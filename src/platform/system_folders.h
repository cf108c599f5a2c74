// The folders that belong to the system or to a user as a whole, which no Orvane program may fill,
// pack or remove as an application folder.
#pragma once

#include <string>
#include <vector>

namespace orvane::platform {

// The system's standard folders below the top level (those at the top level are refused as
// such where TopLevelFoldersBelongToTheSystem()), every folder on the search path for programs, and the home folder of every user the
// system knows as well as the current user's. Paths as the system names them, not resolved.
std::vector<std::string> ProtectedFolders();

// True when every folder at the top level of the file system belongs to the system, as on POSIX
// systems (/usr, /opt, /srv). On Windows a folder directly under a drive root (C:\Tools) is
// commonly the user's own, and the system's folders there are among ProtectedFolders().
bool TopLevelFoldersBelongToTheSystem();

}  // namespace orvane::platform
