// One launch of a package: recreate the application folder from the archive, run the
// application and wait for it, pack the folder back into the same archive and remove it.
//
// The cycle never loses the user's work: whenever the folder cannot be packed safely it is kept
// with all its changes and the archive is left as it was, and a folder it did not create itself
// is never removed on a failure. Progress lines and errors go to the user interface.
#pragma once

#include <string>

#include "ui/user_interface.h"

namespace orvane {

// Runs the whole cycle for the archive named by `archive_argument` (relative paths are taken
// from `start_dir`, the start directory, where the tools are looked for first). Returns the process
// exit code: 0 after a full cycle, 1 after an error that was reported.
int RunLaunchCycle(const std::string& start_dir, const std::string& archive_argument,
                   ui::UserInterface& ui);

}  // namespace orvane
