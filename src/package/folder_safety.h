// Which folders a program may fill, pack and then remove with everything in it.
//
// The application folder's path comes from the user (the Builder) or from a companion file,
// which is untrusted input. Removing the wrong folder destroys data, so before any program
// touches a folder it checks that removing it cannot take more than the application with it.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace orvane {

// A path that must survive the folder's removal, and what to call it in a message.
struct SurvivingPath {
  std::string description;  // e.g. "the package's archive file"
  std::string path;
};

// OK when `folder` names its folder without "." or ".." components; otherwise an error naming
// `folder` that says so. CheckRemovableFolder checks this first; a caller that compares the
// path with others before may check it earlier.
Status CheckNoDotComponents(const std::string& folder);

// OK when `folder` is an absolute path without "." or ".." components that is none of these, nor a
// folder above one of them: the root of the file system, a folder at its top level (where
// platform::TopLevelFoldersBelongToTheSystem()), a standard system folder, a folder on the search
// path for programs, the home folder of any user (the current user's included), and any of
// `must_survive`. Paths are compared after resolving symbolic links,
// "." and "..". Otherwise an error naming `folder` whose reason says which rule it breaks.
Status CheckRemovableFolder(const std::string& folder,
                            const std::vector<SurvivingPath>& must_survive);

}  // namespace orvane
