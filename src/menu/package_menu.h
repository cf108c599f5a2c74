// A package's entry in the user's menu: made from what the package's application folder
// declares (read from a private unpacked copy, never run), removed by the package's path. The
// entry starts the launcher beside this program on the package.
#pragma once

#include <string>

#include "platform/status.h"
#include "ui/user_interface.h"

namespace orvane {

// The id of the entry of the package whose archive is `archive` (absolute): a readable part of
// its name and a digest of its resolved path, the same whichever way the path is spelt, and
// whether the package is still there or not.
std::string MenuEntryId(const std::string& archive);

// Makes the entry of the package `archive` (relative to `start_dir`, where unzip.exe is looked
// for first), or makes it afresh. Messages go to `ui`; returns the exit status: 0 when the entry
// was made (with Orvane's package icon when the application's own cannot be shown: the message
// says why), 1 when nothing was changed.
int AddPackageToMenu(ui::UserInterface& ui, const std::string& start_dir,
                     const std::string& archive);

// Removes the entry of the package `archive` (absolute) if it has one, and says whether it had.
Status RemovePackageMenuEntry(const std::string& archive, bool* removed);

// Removes the entry of the package `archive`, whether the package is still there or not. Returns
// the exit status: 0 when it is removed or there was none, 1 when it could not be removed.
int RemovePackageFromMenu(ui::UserInterface& ui, const std::string& start_dir,
                          const std::string& archive);

}  // namespace orvane
