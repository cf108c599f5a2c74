// One run of UnOV, the Restorer: the user picks a package's archive file, and the application
// folder named on the first line of its companion file is created (or reused) and filled by the
// extractor, for good; a closing message says where. Nothing is removed, and the package itself
// is never changed.
#pragma once

#include "ui/user_interface.h"

namespace orvane {

// A package offered to the dialog: the desktop's "Restore" action for package files sets it, so
// that the dialog opens at that package, chosen, for the user to confirm. UnOV reads no
// arguments: the action passes the package this way.
inline constexpr char kOfferedPackageVariable[] = "ORVANE_RESTORE_PACKAGE";

// Runs the restore from the notice to the end; `start_dir` is the start directory, where
// unzip.exe is looked for first (see tool_lookup.h). The current directory is never changed.
// Returns the exit code: 0 when restored or cancelled, 1 after a reported error.
int Restore(const std::string& start_dir, ui::UserInterface& ui);

}  // namespace orvane
