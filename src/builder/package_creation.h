// Making a package: the Builder's one job, shared by the Orvane dialog and the ovpack console
// program. The application folder is packed by zip.exe into an archive in the start directory,
// the companion file is written beside it, and only when both are complete is the folder removed.
//
// The steps never touch a display: each front end shows the messages its own way (message boxes
// owned by the dialog, lines on standard error for ovpack) through its user interface.
#pragma once

#include <string>
#include <string_view>

#include "ui/user_interface.h"

namespace orvane {

// Whether Step 2 may take `executable` with `folder` chosen in Step 1: when it lies inside the
// folder, or when no folder is chosen yet (the creation checks the pair again).
bool MayChooseExecutable(std::string_view folder, std::string_view executable);

// The refusal of an executable that does not lie inside the application folder.
ui::Message ExecutableOutsideFolderMessage();

enum class CreationResult {
  kNotCreated,         // a message said why; the folder is untouched
  kCreated,            // archive and companion file written, the folder removed
  kCreatedFolderKept,  // the package is complete, but the folder could not be removed
};

// Packs `folder` into a new package in `start_dir` with `executable` as the program to launch,
// then removes the folder. `start_dir` is where the package goes and where zip.exe is looked for
// first. The current directory is never changed. Every outcome, good or bad, is shown through `ui`.
CreationResult CreatePackage(const std::string& start_dir, const std::string& folder,
                             const std::string& executable, ui::UserInterface& ui);

}  // namespace orvane
